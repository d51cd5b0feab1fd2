// File operations of a batch, worked out by the `atoms.fileops` module: the
// organiser's chat (its lines streamed to the console), the per-file plan of
// a list of operations, and carrying a plan out. Each result passes back
// unchanged; the module checks the batch and the JSON texts itself. Lists too
// long for one command line reach a chat or a plan by file (arg_files.hpp);
// a plan too long is carried out in several runs (split_runs.hpp).
#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::fileops {

// `history`, `files` and `folders` each only when given and not empty, in that order.
python::ArgList chat_args(const std::string& batch, const std::string& message,
                          const std::optional<std::string>& history, const std::optional<std::string>& files,
                          const std::optional<std::string>& folders);
// `files` and `targets` each only when given and not empty, in that order.
python::ArgList plan_args(const std::string& batch, const std::string& operations,
                          const std::optional<std::string>& files, const std::optional<std::string>& targets);
python::ArgList apply_args(const std::string& batch, const std::string& actions);

// What one apply run reported, as the organiser reports an apply: "成功 {done}
// 项，跳过 {skipped} 项" (an absent count is 0), "，失败 {n} 项" when it has
// errors, then one line per error, "✗ {case} {op}: {error}".
std::string apply_report(const nlohmann::json& answer);

asio::awaitable<Outcome> cmd_fileops_chat(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_fileops_plan(Services&, nlohmann::json args);
// A batch run: it copies, moves and renames case files, so the batch's caches end with it.
// Each action is checked and carried out on its own, so a plan too long for
// one command line runs in parts, their answers joined.
asio::awaitable<Outcome> cmd_fileops_apply(Services&, nlohmann::json args);

}  // namespace wrenby::fileops
