#include "commands/backfill.hpp"

#include <utility>

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"

namespace wrenby::backfill {
namespace {

constexpr const char* kAtom = "backfill";
constexpr const char* kEvent = "backfill:log";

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
  co_return co_await modules::run_streaming_on(s.app, kAtom, plan_args(batch, files, no_vlm), kEvent);
}

asio::awaitable<Outcome> cmd_backfill_apply(Services& s, nlohmann::json a) {
  Args args("backfill_apply", a);
  std::string batch = args.text("batch");
  std::string plan = args.text("plan");
  std::optional<bool> no_linkage = args.opt_flag("noLinkage");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_streaming_on(s.app, kAtom, apply_args(batch, plan, no_linkage), kEvent);
}

}  // namespace wrenby::backfill
