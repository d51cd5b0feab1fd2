// The settings commands the filing robot and the cloud channel speak alike:
// a module's settings read (a batch's, else the global ones), saved as the
// global ones, and saved for one batch, each by one quiet child of the module.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "python/runner.hpp"

namespace wrenby::module_settings {

// `config-get`, with `--batch` only for a non-empty batch.
python::ArgList config_get_args(const std::optional<std::string>& batch);
// `config-save --payload P`, the payload unchanged.
python::ArgList config_save_args(const std::string& payload);
// `config-save-batch --batch B --payload P`, both unchanged.
python::ArgList config_save_batch_args(const std::string& batch, const std::string& payload);

// Worker. The command `command` (named so in its errors) over `atoms.<atom>`:
// reads `batch` (optional), `payload`, or `batch` and `payload`.
asio::awaitable<Outcome> get_config(std::string command, std::string atom, nlohmann::json a);
asio::awaitable<Outcome> save_config(std::string command, std::string atom, nlohmann::json a);
asio::awaitable<Outcome> save_batch_config(std::string command, std::string atom, nlohmann::json a);

}  // namespace wrenby::module_settings
