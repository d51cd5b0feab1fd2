// The cloud filing channel of `atoms.filing`: its settings (global and a
// batch's own package id), a connection test, the pending list and the
// uploads. The module talks to the service and keeps the settings; the back
// end passes each text unchanged and keeps no state of the channel (the token
// in a settings payload is masked in every line of the run).
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/module_settings.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::filing {

using module_settings::config_get_args;
using module_settings::config_save_args;
using module_settings::config_save_batch_args;
python::ArgList test_connection_args(const std::optional<std::string>& batch);
python::ArgList list_pending_args(const std::string& batch, const std::optional<std::string>& party_id);
python::ArgList upload_args(const std::string& batch, const std::string& party_id,
                            const std::optional<std::string>& caseitem_id);
python::ArgList upload_batch_args(const std::string& batch, const std::optional<std::string>& case_package_id);

asio::awaitable<Outcome> cmd_get_filing_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_save_filing_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_save_filing_batch_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_test_filing_connection(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_list_filing_pending(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_filing_upload(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_run_filing_upload_batch(Services&, nlohmann::json args);

}  // namespace wrenby::filing
