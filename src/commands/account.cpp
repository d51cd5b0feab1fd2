/*
 * Turns account commands into argument lists for the `account` module and awaits the run. Each
 * cmd_ coroutine builds a list whose first element is the action word and passes it to
 * run_account, the one place that starts the module. Send-code and login first read their fields
 * from the JSON and return early if that fails; the other commands ignore their JSON.
 */
#include "commands/account.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::account {

using python::ArgList;

using wrenby::args::action;

ArgList send_code_args(const std::string& phone) { return {"send-code", "--phone", phone}; }

// An absent or empty version leaves the list at five elements; "v2" makes it seven, with the flag
// and its value as separate elements.
ArgList login_args(const std::string& phone, const std::string& code,
                   const std::optional<std::string>& consent_policy_version) {
  ArgList out{"login", "--phone", phone, "--code", code};
  args::add_non_empty(out, "--consent-policy-version", consent_policy_version);
  return out;
}

// Takes the list by value, so the coroutine frame owns it until it is moved into the run.
asio::awaitable<Outcome> run_account(ArgList args) {
  co_return co_await modules::run_quiet("account", std::move(args));
}

asio::awaitable<Outcome> cmd_account_send_code(Services&, nlohmann::json a) {
  Args args("account_send_code", a);
  std::string phone = args.text("phone");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_account(send_code_args(phone));
}

asio::awaitable<Outcome> cmd_account_login(Services&, nlohmann::json a) {
  Args args("account_login", a);
  std::string phone = args.text("phone");
  std::string code = args.text("code");
  auto consent = args.opt_text("consentPolicyVersion");
  // Asked once after all three reads, so no child starts on bad input.
  if (!args.ok()) co_return args.failure();
  co_return co_await run_account(login_args(phone, code, consent));
}

// The argument-free commands differ only in their action word.
asio::awaitable<Outcome> cmd_account_logout(Services&, nlohmann::json) {
  co_return co_await run_account(action("logout"));
}

asio::awaitable<Outcome> cmd_account_status(Services&, nlohmann::json) {
  co_return co_await run_account(action("status"));
}

asio::awaitable<Outcome> cmd_account_refresh_snapshot(Services&, nlohmann::json) {
  co_return co_await run_account(action("refresh-snapshot"));
}

asio::awaitable<Outcome> cmd_account_report(Services&, nlohmann::json) {
  co_return co_await run_account(action("report"));
}

asio::awaitable<Outcome> cmd_account_fetch_policies(Services&, nlohmann::json) {
  co_return co_await run_account(action("fetch-policies"));
}

asio::awaitable<Outcome> cmd_account_fetch_announcements(Services&, nlohmann::json) {
  co_return co_await run_account(action("fetch-announcements"));
}

asio::awaitable<Outcome> cmd_account_check_update(Services&, nlohmann::json) {
  co_return co_await run_account(action("check-update"));
}

}  // namespace wrenby::account
