// The brand shown in the top bar and the window title, kept with the account
// by `atoms.account`: one quiet child per call, its RESULT unchanged.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::brand {

// `--name` and `--title` each only with a non-empty value.
python::ArgList save_args(const std::optional<std::string>& name, const std::optional<std::string>& title);
python::ArgList logo_args(const std::string& path);

asio::awaitable<Outcome> cmd_account_brand_get(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_brand_save(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_brand_logo(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_account_brand_logo_clear(Services&, nlohmann::json args);

}  // namespace wrenby::brand
