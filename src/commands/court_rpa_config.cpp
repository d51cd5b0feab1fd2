/*
 * Passes the account settings commands of the court_rpa module on to quiet runs or to the shared
 * settings code. Reading and saving configuration differ only in the command name and module
 * handed to module_settings. Copying, setting a password and testing a login read their own
 * arguments here, build an ArgList and await the run.
 */
#include "commands/court_rpa_config.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/module_settings.hpp"
#include "lib/args.hpp"

namespace wrenby::court_rpa {
namespace {

using python::ArgList;

constexpr const char* kAtom = "court_rpa";

}  // namespace

ArgList config_copy_batch_args(const std::string& from, const std::string& to) {
  return ArgList{"config-copy-batch", "--from", from, "--to", to};
}

ArgList set_password_args(const std::string& password, const std::optional<std::string>& batch) {
  // The password is added unconditionally, even when empty; only the batch is left out when it is
  // absent or empty.
  ArgList out{"set-password", "--password", password};
  args::add_non_empty(out, "--batch", batch);
  return out;
}

ArgList test_login_args(const std::optional<std::string>& batch, std::optional<std::int64_t> wait) {
  ArgList out = args::action("test-login");
  args::add_non_empty(out, "--batch", batch);
  // Tests whether a number was given, not its value: 0 gives --wait 0, and no number gives no
  // option.
  if (wait) {
    out.emplace_back("--wait");
    out.push_back(std::to_string(*wait));
  }
  return out;
}

asio::awaitable<Outcome> cmd_court_rpa_get_config(Services&, nlohmann::json a) {
  // Not a coroutine: it returns the awaitable of the shared function as it is. `a` is moved on
  // because this parameter is gone once the call returns. Adding a co_await here would also
  // require co_return.
  return module_settings::get_config("court_rpa_get_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_court_rpa_save_config(Services&, nlohmann::json a) {
  return module_settings::save_config("court_rpa_save_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_court_rpa_save_batch_config(Services&, nlohmann::json a) {
  return module_settings::save_batch_config("court_rpa_save_batch_config", kAtom, std::move(a));
}

asio::awaitable<Outcome> cmd_court_rpa_copy_batch_config(Services&, nlohmann::json a) {
  Args args("court_rpa_copy_batch_config", a);
  std::string from = args.text("fromBatch");
  std::string to = args.text("toBatch");
  // Both names are required, so no run starts with only one side of the copy.
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, config_copy_batch_args(from, to));
}

asio::awaitable<Outcome> cmd_court_rpa_set_password(Services&, nlohmann::json a) {
  Args args("court_rpa_set_password", a);
  std::string password = args.text("password");
  auto batch = args.opt_text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, set_password_args(password, batch));
}

asio::awaitable<Outcome> cmd_court_rpa_test_login(Services&, nlohmann::json a) {
  Args args("court_rpa_test_login", a);
  auto batch = args.opt_text("batch");
  auto wait = args.opt_int("wait");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet(kAtom, test_login_args(batch, wait));
}

}  // namespace wrenby::court_rpa
