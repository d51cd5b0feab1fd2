#include "commands/models.hpp"

#include "commands/arg_list.hpp"
#include "lib/args.hpp"
#include "project_root/project_root.hpp"

namespace wrenby::models {
namespace {

using python::ArgList;

asio::awaitable<Outcome> run_modelcfg(ArgList args) {
  co_return co_await python::run_atom_quiet(project_root::project_root_path(), "modelcfg", std::move(args));
}

}  // namespace

ArgList save_args(const std::string& payload) { return {"save", "--payload", payload}; }

ArgList test_args(const std::string& name) { return {"test", "--name", name}; }

asio::awaitable<Outcome> cmd_list_models(Services&, nlohmann::json) {
  co_return co_await run_modelcfg(args::action("list"));
}

asio::awaitable<Outcome> cmd_save_models(Services&, nlohmann::json a) {
  Args args("save_models", a);
  std::string payload = args.text("payload");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_modelcfg(save_args(payload));
}

asio::awaitable<Outcome> cmd_test_model(Services&, nlohmann::json a) {
  Args args("test_model", a);
  std::string name = args.text("name");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_modelcfg(test_args(name));
}

}  // namespace wrenby::models
