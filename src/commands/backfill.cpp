#include "commands/backfill.hpp"

#include <utility>

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"

namespace wrenby::backfill {
namespace {

constexpr const char* kAtom = "backfill";
constexpr const char* kEvent = "backfill:log";

// Built outside the coroutines: g++ 12 cannot keep a braced list in a coroutine frame.
std::vector<arg_files::Movable> files_movable(std::size_t n) { return {arg_files::Movable::list_of("--files", n)}; }
std::vector<arg_files::Movable> plan_movable() { return {arg_files::Movable::value("--plan")}; }

}  // namespace

python::ArgList plan_args(const std::string& batch, const std::vector<std::string>& files,
                          const std::optional<bool>& no_vlm) {
  python::ArgList out{"plan", "--batch", batch, "--files"};
  out.insert(out.end(), files.begin(), files.end());
  args::add_switch(out, "--no-vlm", no_vlm.value_or(false));
  return out;
}

python::ArgList apply_args(const std::string& batch, const std::string& plan, const std::optional<bool>& no_linkage) {
  python::ArgList out{"apply", "--batch", batch, "--plan", plan};
  args::add_switch(out, "--no-linkage", no_linkage.value_or(false));
  return out;
}

asio::awaitable<Outcome> cmd_backfill_plan(Services& s, nlohmann::json a) {
  Args args("backfill_plan", a);
  std::string batch = args.text("batch");
  std::vector<std::string> files = args.text_list("files");
  std::optional<bool> no_vlm = args.opt_flag("noVlm");
  if (!args.ok()) co_return args.failure();
  for (const auto& file : files) {
    if (auto ok = path_kind::check_source(file, "回填匹配失败: "); !ok) co_return Failure{ok.error()};
  }
  // The scans are matched in one run (a path given twice is matched once, the
  // progress counts all): a list too long for the command line goes by file.
  arg_files::ArgFiles handed;
  auto fitted = arg_files::fit(plan_args(batch, files, no_vlm), files_movable(files.size()), handed);
  if (!fitted) co_return Failure{fitted.error()};
  co_return co_await modules::run_streaming_on(s.app, kAtom, std::move(fitted).value(), kEvent);
}

asio::awaitable<Outcome> cmd_backfill_apply(Services& s, nlohmann::json a) {
  Args args("backfill_apply", a);
  std::string batch = args.text("batch");
  std::string plan = args.text("plan");
  std::optional<bool> no_linkage = args.opt_flag("noLinkage");
  if (!args.ok()) co_return args.failure();
  // One run writes the rows: it refreshes each touched case once, after all of
  // its rows. A plan too long for the command line goes by file.
  arg_files::ArgFiles handed;
  auto fitted = arg_files::fit(apply_args(batch, plan, no_linkage), plan_movable(), handed);
  if (!fitted) co_return Failure{fitted.error()};
  co_return co_await modules::run_streaming_on(s.app, kAtom, std::move(fitted).value(), kEvent);
}

}  // namespace wrenby::backfill
