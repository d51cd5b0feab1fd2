/*
 * Starts and stops onboarding runs and reads their reports. A start checks the names and the
 * source in onboard_args, then asks the onboard stop control whether a run is going on, and only
 * then launches the module with that same control. cmd_stop_onboard looks the control up by the
 * same RunKind, which is how a stop reaches the run. Reading a report is separate from both and
 * works on the file system alone.
 */
#include "commands/onboard.hpp"

#include "commands/arg_list.hpp"
#include "commands/body_util.hpp"
#include "commands/file_text.hpp"
#include "commands/output_path.hpp"
#include "commands/path_kind.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"
#include "project_root/project_root.hpp"

namespace wrenby::onboard {
namespace {

namespace fs = std::filesystem;
using python::ArgList;

constexpr const char* kStartFailure = "启动接入失败: ";

}  // namespace

Result<ArgList> onboard_args(const OnboardOptions& o) {
  if (auto ok = check_identifier(o.name, kStartFailure); !ok) return Failure{ok.error()};
  if (o.batch_name) {
    if (auto ok = check_identifier(*o.batch_name, kStartFailure); !ok) return Failure{ok.error()};
  }
  if (auto ok = path_kind::check_source(o.taizhang, kStartFailure); !ok) return Failure{ok.error()};
  ArgList out{"run", "--cases-dir", o.cases_dir, "--taizhang", o.taizhang, "--name", o.name};
  args::add_flag(out, "--batch-name", o.batch_name);
  args::add_flag(out, "--max-rounds", o.max_rounds);
  args::add_flag(out, "--sample-cases", o.sample_cases);
  // An empty optional compared with a bool gives false, so an unset option adds nothing: only an
  // explicit false gives --no-code-fix, and only an explicit true gives --force.
  args::add_switch(out, "--no-code-fix", o.allow_code_fix == false);
  args::add_switch(out, "--force", o.force == true);
  return out;
}

asio::awaitable<Outcome> run_onboard(Services& s, OnboardOptions o) {
  auto args = onboard_args(o);
  if (!args) co_return Failure{args.error()};
  auto& control = s.stop_control(python::RunKind::onboard);
  if (control.is_running()) co_return Failure{python::KillControl::kBusy};
  co_return co_await python::run_cancellable_module_ev(s.app, project_root::project_root_path(), "atoms.onboard",
                                                       std::move(args).value(), control, "onboard:log");
}

Status stop_onboard(python::KillControl& control) { return control.kill(); }

// A relative path is resolved against the process's current directory, not against root; root only
// locates the reports folder.
Result<std::string> read_onboard_report(const fs::path& root, const std::string& path) {
  std::error_code ec;
  // The requested file is looked at before the folder, so a missing file
  // reads as a missing file even when the folder is missing too.
  fs::path file = fs::canonical(fs::path(path), ec);
  if (ec) return Failure{"读取报告失败: " + os_error_text(ec.value())};
  fs::path folder = fs::canonical(root / "合帙" / "设计" / "接入记录", ec);
  if (ec) return Failure{"接入记录目录不存在: " + os_error_text(ec.value())};
  if (!output_path::within(folder, file)) return Failure{"仅支持读取 合帙/设计/接入记录/ 下的报告文件"};
  auto text = read_utf8_file(file);
  if (!text) return Failure{"读取报告失败: " + text.error()};
  return text;
}

asio::awaitable<Outcome> cmd_run_onboard(Services& s, nlohmann::json a) {
  Args args("run_onboard", a);
  OnboardOptions o;
  o.cases_dir = args.text("casesDir");
  o.taizhang = args.text("taizhang");
  o.name = args.text("name");
  o.batch_name = args.opt_text("batchName");
  o.max_rounds = args.opt_count("maxRounds");
  o.sample_cases = args.opt_count("sampleCases");
  o.allow_code_fix = args.opt_flag("allowCodeFix");
  o.force = args.opt_flag("force");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_onboard(s, std::move(o));
}

Outcome cmd_stop_onboard(Services& s, const nlohmann::json&) {
  return null_or_failure(stop_onboard(s.stop_control(python::RunKind::onboard)));
}

Outcome cmd_read_onboard_report(Services&, const nlohmann::json& a) {
  Args args("read_onboard_report", a);
  std::string path = args.text("path");
  if (!args.ok()) return args.failure();
  auto text = read_onboard_report(project_root::project_root_dir(), path);
  if (!text) return Failure{text.error()};
  // nlohmann's dump throws by default on a string that is not valid UTF-8; read_utf8_file has
  // already refused such a file.
  return nlohmann::json(std::move(text).value());
}

}  // namespace wrenby::onboard
