// The account commands: one quiet `atoms.account` child per call, its RESULT
// handed back unchanged. The back end keeps no account state of its own.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::account {

python::ArgList send_code_args(const std::string& phone);
// `--consent-policy-version` only with a non-empty version.
python::ArgList login_args(const std::string& phone, const std::string& code,
                           const std::optional<std::string>& consent_policy_version);

// Worker. One quiet run of `atoms.account` in the project root.
asio::awaitable<Outcome> run_account(python::ArgList args);

asio::awaitable<Outcome> cmd_account_send_code(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_login(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_logout(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_status(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_refresh_snapshot(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_report(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_fetch_policies(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_fetch_announcements(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_check_update(Services&, nlohmann::json args);

}  // namespace wrenby::account
