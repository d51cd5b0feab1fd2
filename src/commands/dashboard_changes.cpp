#include "commands/dashboard_changes.hpp"

#include <asio/this_coro.hpp>

#include "commands/dashboard_shape.hpp"
#include "commands/dashboard_versions.hpp"
#include "commands/inspect.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"
#include "lib/free_memory.hpp"
#include "lib/page_parts.hpp"
#include "lib/raw_json.hpp"
#include "python/result_line.hpp"

namespace wrenby::dashboard {
namespace {

using nlohmann::json;

// A dashboard the page takes as its copy: an object that does not refuse.
bool holdable(const json& value) {
  if (!value.is_object()) return false;
  auto ok = value.find("ok");
  return ok == value.end() || *ok != false;
}

}  // namespace

void hold_whole(const std::string& folder, json& dashboard) {
  if (!holdable(dashboard)) return;
  dashboard.erase(kVersionKey);
  dashboard[kVersionKey] = record(folder, "", shape_of(dashboard)).version;
}

namespace {

// The text form of holdable(), for a text that holds no version of its own
// (one that does is held from its tree, which replaces it).
bool holdable(const TextShape& board) {
  if (board.shape.kind != Shape::Kind::kObject || board.spans.keys.contains(kVersionKey)) return false;
  auto ok = board.spans.keys.find("ok");
  return ok == board.spans.keys.end() || ok->second.text != "false";
}

}  // namespace

Outcome whole_from_text(const std::string& folder, std::string_view text) {
  auto board = shape_of_text(text);
  if (!board || !holdable(*board)) {
    Outcome tree = python::read_result_rest(text);
    if (tree.ok()) hold_whole(folder, tree.value());
    return tree;
  }
  const json version = record(folder, "", board->shape).version;
  const std::string_view value = board->spans.text;
  if (value.size() <= page_parts::kPieceBytes) {
    Outcome tree = python::read_result_rest(value);
    if (tree.ok()) tree.value()[kVersionKey] = version;
    return tree;
  }
  // The version goes in as the object's last member, before its brace.
  const std::string member =
      std::string(board->spans.keys.empty() ? "" : ",") + json(kVersionKey).dump() + ":" + version.dump() + "}";
  return raw_json::wrap({value.substr(0, value.size() - 1), member});
}

asio::awaitable<Outcome> cmd_inspect_dashboard_changes(Services&, json a) {
  Args args("inspect_dashboard_changes", a);
  std::string output = args.text("output");
  std::string since = args.text("since");
  if (!args.ok()) co_return args.failure();
  auto text = co_await modules::run_quiet_text("inspect", inspect::dashboard_args(output));
  // What reading the answer took goes back once this call has answered.
  auto executor = co_await asio::this_coro::executor;
  memory::trim_soon(executor);
  if (!text) co_return Failure{text.error()};

  json answer = json::object();
  auto board = shape_of_text(text.value());
  if (board && holdable(*board)) {
    Recorded held = record(output, since, board->shape);
    answer["version"] = std::move(held.version);
    if (!held.before) {
      Outcome whole = python::read_result_rest(board->spans.text);
      if (!whole) co_return whole;
      answer["dashboard"] = std::move(whole).value();
      co_return answer;
    }
    auto edit = edit_between(*held.before, *board);
    answer["since"] = std::move(since);
    answer["changes"] = edit ? std::move(*edit) : json();
    co_return answer;
  }

  // Held from its tree: a refusal or no object is the answer as it is.
  Outcome run = python::read_result_rest(text.value());
  if (!run.ok() || !holdable(run.value())) co_return run;
  json now = std::move(run).value();
  now.erase(kVersionKey);
  Shape after = shape_of(now);
  Recorded held = record(output, since, after);
  answer["version"] = std::move(held.version);
  if (!held.before) {
    answer["dashboard"] = std::move(now);
    co_return answer;
  }
  auto edit = edit_between(*held.before, after, now);
  answer["since"] = std::move(since);
  answer["changes"] = edit ? std::move(*edit) : json();
  co_return answer;
}

}  // namespace wrenby::dashboard
