#include "commands/dashboard_changes.hpp"

#include <asio/this_coro.hpp>

#include "commands/dashboard_shape.hpp"
#include "commands/dashboard_versions.hpp"
#include "commands/inspect.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"
#include "lib/free_memory.hpp"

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

asio::awaitable<Outcome> cmd_inspect_dashboard_changes(Services&, json a) {
  Args args("inspect_dashboard_changes", a);
  std::string output = args.text("output");
  std::string since = args.text("since");
  if (!args.ok()) co_return args.failure();
  auto run = co_await modules::run_quiet("inspect", inspect::dashboard_args(output));
  // What reading the answer took goes back once this call has answered.
  auto executor = co_await asio::this_coro::executor;
  memory::trim_soon(executor);
  if (!run.ok() || !holdable(run.value())) co_return run;

  json now = std::move(run).value();
  now.erase(kVersionKey);
  Shape after = shape_of(now);
  Recorded held = record(output, since, after);
  json answer = json::object();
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
