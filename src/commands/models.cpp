/*
 * Serves the model settings commands, each by one quiet child of modelcfg; saving and testing
 * check their one text field first, so a bad call starts no child.
 */
#include "commands/models.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::models {

using python::ArgList;

ArgList save_args(const std::string& payload) { return {"save", "--payload", payload}; }

ArgList test_args(const std::string& name) { return {"test", "--name", name}; }

// The command's JSON is left unnamed and unread, so no input can make the listing fail before its
// child starts.
asio::awaitable<Outcome> cmd_list_models(Services&, nlohmann::json) {
  co_return co_await modules::run_quiet("modelcfg", args::action("list"));
}

asio::awaitable<Outcome> cmd_save_models(Services&, nlohmann::json a) {
  Args args("save_models", a);
  std::string payload = args.text("payload");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("modelcfg", save_args(payload));
}

asio::awaitable<Outcome> cmd_test_model(Services&, nlohmann::json a) {
  Args args("test_model", a);
  std::string name = args.text("name");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("modelcfg", test_args(name));
}

}  // namespace wrenby::models
