/*
 * Forwards each run to the python runner with the project root filled in, so callers name only a
 * module and its arguments.
 */
#include "commands/module_run.hpp"

#include "project_root/project_root.hpp"

namespace wrenby::modules {

asio::awaitable<Outcome> run_quiet(std::string atom, python::ArgList args) {
  co_return co_await python::run_atom_quiet(project_root::project_root_path(), std::move(atom), std::move(args));
}

asio::awaitable<Result<std::string>> run_quiet_text(std::string atom, python::ArgList args, int niceness) {
  co_return co_await python::run_atom_quiet_text(project_root::project_root_path(), std::move(atom), std::move(args),
                                                 niceness);
}

// A failure is returned before value() is touched; the unwrapped list then selects the ArgList
// overload above, so this does not call itself.
asio::awaitable<Outcome> run_quiet(std::string atom, Result<python::ArgList> args) {
  if (!args) co_return Failure{args.error()};
  co_return co_await run_quiet(std::move(atom), std::move(args).value());
}

asio::awaitable<Outcome> run_streaming(AppHandle& app, std::string atom, python::ArgList args) {
  co_return co_await python::run_atom(app, project_root::project_root_path(), std::move(atom), std::move(args));
}

// run_module_ev is given the full module name, so the prefix is added here: "inspect" becomes
// "atoms.inspect". The runners above get the bare name.
asio::awaitable<Outcome> run_streaming_on(AppHandle& app, std::string atom, python::ArgList args, std::string event) {
  co_return co_await python::run_module_ev(app, project_root::project_root_path(), "atoms." + atom, std::move(args),
                                           std::move(event));
}

}  // namespace wrenby::modules
