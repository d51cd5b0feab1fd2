// The court-site account settings of the robot `atoms.court_rpa`: the global
// defaults and a batch's own, the password of a scope, copying a batch's
// settings and a login test. The robot stores everything; the back end passes
// each text unchanged and shows none of them (the password is masked in every
// line of the run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/module_settings.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::court_rpa {

using module_settings::config_get_args;
using module_settings::config_save_args;
using module_settings::config_save_batch_args;
python::ArgList config_copy_batch_args(const std::string& from, const std::string& to);
python::ArgList set_password_args(const std::string& password, const std::optional<std::string>& batch);
// `--wait` with any given number, zero and negatives included.
python::ArgList test_login_args(const std::optional<std::string>& batch, std::optional<std::int64_t> wait);

asio::awaitable<Outcome> cmd_court_rpa_get_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_save_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_save_batch_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_copy_batch_config(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_set_password(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_court_rpa_test_login(Services&, nlohmann::json args);

}  // namespace wrenby::court_rpa
