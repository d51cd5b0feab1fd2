// Display aliases of a batch's case folders, kept by the `atoms.caselist`
// module, and its chat about the case list: thin command lines, each run
// quietly with its RESULT passed back unchanged.
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::case_aliases {

python::ArgList list_aliases_args(const std::string& batch);
python::ArgList save_alias_args(const std::string& batch, const std::string& folder, const std::string& label);
python::ArgList save_aliases_args(const std::string& batch, const std::string& aliases_json);
// `history` and `folders_json` each only when given and not empty, in that order.
python::ArgList chat_args(const std::string& batch, const std::string& message,
                          const std::optional<std::string>& history, const std::optional<std::string>& folders_json);

asio::awaitable<Outcome> cmd_caselist_list_aliases(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_caselist_save_alias(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_caselist_save_aliases(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_caselist_chat(Services&, nlohmann::json args);

}  // namespace wrenby::case_aliases
