// Plain-language corrections: the correction domains and the module of each,
// and the eight commands that run a correction module (chat, preview, apply
// and the rule commands). One child per call; its RESULT is handed back
// unchanged, whatever it says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::adjust {

// Any thread. The atom name (after "atoms.") of a correction domain, compared
// whole and case-sensitively; "未知调整域: {}" for any other text.
Result<std::string> adjust_atom(std::string_view domain);

struct ChatOptions {
  std::string batch;
  std::string message;
  std::optional<std::string> history;
  std::optional<std::string> party_id;
};

struct ApplyOptions {
  std::string batch;
  std::string operations;
  std::optional<std::string> message;
  std::optional<std::string> party_id;
  std::optional<std::string> scope;
};

// The argument lists, action word first. Optional values that are absent or
// empty pass no flag, except `--mode`, which is always there ("merge" when
// absent).
python::ArgList chat_args(const ChatOptions& o);
python::ArgList preview_args(const std::string& batch, const std::string& party_id);
python::ArgList apply_args(const ApplyOptions& o);
python::ArgList list_args(const std::string& batch);
python::ArgList revoke_args(const std::string& batch, const std::string& rule_id);
python::ArgList clear_args(const std::string& batch);
python::ArgList export_args(const std::string& batch, const std::string& path);
python::ArgList import_args(const std::string& batch, const std::string& path, const std::optional<std::string>& mode);

asio::awaitable<Outcome> cmd_chat_adjust(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_preview_adjust(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_apply_adjust(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_list_adjust_rules(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_revoke_adjust_rule(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_clear_adjust_rules(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_export_adjust_rules(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_import_adjust_rules(Services&, nlohmann::json args);

}  // namespace wrenby::adjust
