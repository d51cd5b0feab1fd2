/*
 * Reads and saves a module's settings, global or for one batch, through one child per call. The
 * caller supplies the command name, which Args gets for its errors, and the atom to run, so
 * several modules can share these bodies; payloads are passed on as text without being parsed.
 */
#include "commands/module_settings.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::module_settings {

using python::ArgList;

// Without a batch, or with an empty one, the list is just config-get, which asks for the global
// settings.
ArgList config_get_args(const std::optional<std::string>& batch) {
  ArgList out = args::action("config-get");
  args::add_non_empty(out, "--batch", batch);
  return out;
}

ArgList config_save_args(const std::string& payload) { return ArgList{"config-save", "--payload", payload}; }

ArgList config_save_batch_args(const std::string& batch, const std::string& payload) {
  return ArgList{"config-save-batch", "--batch", batch, "--payload", payload};
}

asio::awaitable<Outcome> get_config(std::string command, std::string atom, nlohmann::json a) {
  Args args(command, a);
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(std::move(atom), config_get_args(batch));
}

asio::awaitable<Outcome> save_config(std::string command, std::string atom, nlohmann::json a) {
  Args args(command, a);
  std::string payload = args.text("payload");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(std::move(atom), config_save_args(payload));
}

// Both fields are read before the one ok() check, so neither value reaches a child unless both
// were accepted.
asio::awaitable<Outcome> save_batch_config(std::string command, std::string atom, nlohmann::json a) {
  Args args(command, a);
  std::string batch = args.text("batch");
  std::string payload = args.text("payload");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(std::move(atom), config_save_batch_args(batch, payload));
}

}  // namespace wrenby::module_settings
