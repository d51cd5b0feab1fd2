#include "commands/pipeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/body_util.hpp"
#include "commands/run_output_dir.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"
#include "lib/json_text.hpp"
#include "lib/unique_fd.hpp"
#include "project_root/project_root.hpp"
#include "python/stopped.hpp"

namespace wrenby::pipeline {
namespace {

namespace fs = std::filesystem;
using python::ArgList;
using wrenby::args::add_flag;
using wrenby::args::add_switch;

constexpr const char* kPauseFlag = ".pipeline.pause";
constexpr const char* kBackgroundLine = "[后台] 批处理运行中，窗口已转后台继续执行；恢复窗口可查看进度。";
constexpr std::size_t kNoticeChars = 100;

// Why a folders list is refused, in the JSON reader's manner; empty when it is
// an array of strings.
std::string folders_problem(const nlohmann::json& v) {
  if (!v.is_array()) return std::string("invalid type: ") + v.type_name() + ", expected a sequence";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_string()) {
      return "invalid type: " + std::string(v[i].type_name()) + " `" + json_text::dump(v[i]) + "` at index " +
             std::to_string(i) + ", expected a string";
    }
  }
  return {};
}

// Counts of the result: only a JSON integer of at least 0 counts.
std::uint64_t count_of(const nlohmann::json& result, const char* key) {
  if (!result.is_object()) return 0;
  auto it = result.find(key);
  if (it == result.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

std::vector<arg_files::Movable> folders_movable() { return {arg_files::Movable::value("--folders-json")}; }

}  // namespace

Result<ArgList> run_args(const RunOptions& o) {
  if (o.batch) {
    if (auto ok = check_identifier(*o.batch, "启动批处理失败: "); !ok) return Failure{ok.error()};
  }
  ArgList out;
  add_flag(out, "--batch", o.batch);
  add_flag(out, "--start", o.start);
  add_flag(out, "--limit", o.limit);
  add_flag(out, "--only-folder", o.only_folder);
  add_flag(out, "--end", o.end);
  if (o.folders_json) {
    auto parsed = json_text::parse(*o.folders_json);
    if (!parsed) return Failure{"folders_json 解析失败: " + parsed.error()};
    const nlohmann::json& folders = parsed.value();
    if (auto problem = folders_problem(folders); !problem.empty()) return Failure{"folders_json 解析失败: " + problem};
    // The module reads the text itself; re-serialising could change it.
    if (!folders.empty()) add_flag(out, "--folders-json", o.folders_json);
  }
  add_switch(out, "--resume", o.resume.value_or(false));
  return out;
}

Notice done_notice(const Outcome& outcome) {
  if (outcome) {
    const auto& r = outcome.value();
    return {"批量处理完成", "共 " + std::to_string(count_of(r, "total")) + " 案：成功 " +
                                std::to_string(count_of(r, "success")) + "，失败 " +
                                std::to_string(count_of(r, "failed"))};
  }
  if (python::was_stopped(outcome.error())) return {"批量处理已停止", "批处理任务已被手动停止"};
  return {"批量处理异常结束", std::string(utf8_prefix(outcome.error(), kNoticeChars))};
}

void notify_pipeline_done(AppHandle& app, const Outcome& outcome) {
  Notice n = done_notice(outcome);
  app.notify(n.title, n.body);
}

asio::awaitable<Outcome> run_pipeline(Services& s, RunOptions o) {
  auto args = run_args(o);
  if (!args) co_return Failure{args.error()};
  auto& control = s.stop_control(python::RunKind::pipeline);
  // Refused before a child exists, so a second start cannot touch the running
  // batch's run record; the runner's own refusal covers two starts that race.
  if (control.is_running()) co_return Failure{python::KillControl::kBusy};
  // One run sees the whole selection (its run record, its progress): one too
  // long for the command line goes by file, kept until the run has ended.
  arg_files::ArgFiles handed;
  auto fitted = arg_files::fit(std::move(args).value(), folders_movable(), handed);
  if (!fitted) co_return Failure{fitted.error()};
  // The run's console lines follow the folder its module works in.
  batches::RunOutputDir folder = co_await batches::hold_run_output_dir(o.batch);
  Outcome outcome = co_await python::run_cancellable_module(s.app, project_root::project_root_path(), "pipeline",
                                                            std::move(fitted).value(), control);
  if (!outcome && outcome.error() == python::KillControl::kBusy) co_return outcome;
  notify_pipeline_done(s.app, outcome);
  co_return outcome;
}

Status pause_pipeline(const fs::path& output) {
  const fs::path flag = output / kPauseFlag;
  auto refuse = [&flag](const std::string& why) { return Failure{"创建暂停标志失败: " + why}; };
  auto not_regular = [&] { return refuse(flag.string() + " 不是普通文件"); };
  // Never through a link, and never blocking on a FIFO planted there.
  UniqueFd fd(::open(flag.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd) {
    const int err = errno;
    struct stat st {};
    if (::lstat(flag.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_regular();
    return refuse(os_error_text(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return not_regular();
  // Emptying it would empty the same file under its other name.
  if (st.st_nlink > 1) return refuse(flag.string() + " 另有硬链接，拒绝清空");
  if (st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) return refuse(os_error_text(errno));
  return Done{};
}

Status resume_pipeline(const fs::path& output) {
  // Removes the entry itself: a link goes, what it points to stays.
  const fs::path flag = output / kPauseFlag;
  struct stat st {};
  if (::lstat(flag.c_str(), &st) != 0) return Done{};
  if (::unlink(flag.c_str()) != 0) return Failure{"删除暂停标志失败: " + os_error_text(errno)};
  return Done{};
}

Status stop_pipeline(python::KillControl& control) { return control.kill(); }

bool handle_close_request(Services& s) {
  if (!s.stop_control(python::RunKind::pipeline).is_running()) return false;
  s.app.hide_main_window();
  s.app.emit("atom:log", kBackgroundLine);
  return true;
}

asio::awaitable<Outcome> cmd_run_pipeline(Services& s, nlohmann::json a) {
  Args args("run_pipeline", a);
  RunOptions o;
  o.batch = args.opt_text("batch");
  o.start = args.opt_text("start");
  o.limit = args.opt_count("limit");
  o.only_folder = args.opt_text("onlyFolder");
  o.end = args.opt_text("end");
  o.folders_json = args.opt_text("foldersJson");
  o.resume = args.opt_flag("resume");
  if (!args.ok()) co_return args.failure();
  co_return co_await run_pipeline(s, std::move(o));
}

namespace {

Result<std::string> decode_output(const char* command, const nlohmann::json& a) {
  Args args(command, a);
  std::string output = args.text("output");
  if (!args.ok()) return args.failure();
  return output;
}

}  // namespace

Outcome cmd_pause_pipeline(Services&, const nlohmann::json& a) {
  auto output = decode_output("pause_pipeline", a);
  if (!output) return Failure{output.error()};
  return null_or_failure(pause_pipeline(output.value()));
}

Outcome cmd_resume_pipeline(Services&, const nlohmann::json& a) {
  auto output = decode_output("resume_pipeline", a);
  if (!output) return Failure{output.error()};
  return null_or_failure(resume_pipeline(output.value()));
}

Outcome cmd_stop_pipeline(Services& s, const nlohmann::json&) {
  return null_or_failure(stop_pipeline(s.stop_control(python::RunKind::pipeline)));
}

}  // namespace wrenby::pipeline
