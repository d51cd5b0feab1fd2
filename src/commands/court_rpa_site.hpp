// Short actions of the court-site robot on one case's filing: open it on the
// site, read its status, delete a draft, withdraw an application, mark it
// deleted by hand. Each runs the robot once, quietly; the two destructive
// actions need the page's explicit confirmation.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::court_rpa {

python::ArgList view_args(const std::string& party_id, const std::optional<std::string>& batch);
python::ArgList sync_status_args(const std::string& party_id, const std::optional<std::string>& batch);
// `--yes` right after the identifier; the refusal text unless `yes` is true.
Result<python::ArgList> delete_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes);
Result<python::ArgList> withdraw_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes);
// `--yes` last and only when true.
python::ArgList mark_deleted_args(const std::string& party_id, const std::optional<std::string>& batch, bool yes);

asio::awaitable<Outcome> cmd_court_rpa_view(Services&, nlohmann::json args);
// Batch runs from here on: the robot updates the case's filing record.
asio::awaitable<Outcome> cmd_court_rpa_sync_status(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_delete(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_withdraw(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_mark_deleted(Services&, nlohmann::json args);

}  // namespace wrenby::court_rpa
