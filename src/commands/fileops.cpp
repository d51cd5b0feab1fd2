/*
 * Turns the three page commands into runs of the fileops module: a command reads its JSON fields,
 * a builder lays them out as the child's argument list, and a runner in modules or split_runs
 * starts the child. Long input takes one of two roads. A chat or a plan needs its lists whole, so
 * arg_files::fit may hand listed values over by file; an apply is a series of independent actions,
 * so split_runs cuts the plan and joins the answers with apply_report. A bad field ends a command
 * before a child starts.
 */
#include "commands/fileops.hpp"

#include "commands/arg_files.hpp"
#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "commands/split_runs.hpp"
#include "lib/args.hpp"

namespace wrenby::fileops {

using arg_files::Movable;
using python::ArgList;
using wrenby::args::add_non_empty;

namespace {

// What a chat or a plan may hand over by file: each needs the whole list
// (every case folder, every target) in one run.
std::vector<Movable> chat_movable() {
  return {Movable::value("--message"), Movable::value("--history"), Movable::value("--files"),
          Movable::value("--folders")};
}

std::vector<Movable> plan_movable() {
  return {Movable::value("--operations"), Movable::value("--files"), Movable::value("--targets")};
}

// A count that is absent, negative, fractional or not a number reads as 0. The unsigned test comes
// first because is_number_integer is also true for unsigned values, and one above the int64 range
// would turn negative in the signed branch: 5 gives 5, while -2 and 2.0 give 0.
std::uint64_t count_of(const nlohmann::json& answer, const char* key) {
  auto it = answer.find(key);
  if (it == answer.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() > 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

// A missing or non-string field reads as empty, since get<std::string> throws on another type; an
// error entry without its case still gets its line, with nothing between the mark and the op.
std::string text_of(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ArgList chat_args(const std::string& batch, const std::string& message, const std::optional<std::string>& history,
                  const std::optional<std::string>& files, const std::optional<std::string>& folders) {
  ArgList out{"chat", "--batch", batch, "--message", message};
  add_non_empty(out, "--history", history);
  add_non_empty(out, "--files", files);
  add_non_empty(out, "--folders", folders);
  return out;
}

ArgList plan_args(const std::string& batch, const std::string& operations, const std::optional<std::string>& files,
                  const std::optional<std::string>& targets) {
  ArgList out{"plan", "--batch", batch, "--operations", operations};
  add_non_empty(out, "--files", files);
  add_non_empty(out, "--targets", targets);
  return out;
}

ArgList apply_args(const std::string& batch, const std::string& actions) {
  return ArgList{"apply", "--batch", batch, "--actions", actions};
}

// {"done":3,"errors":[{"case":"A","op":"move","error":"x"}]} becomes "成功 3 项，跳过 0 项，失败 1 项" and a
// second line "✗ A move: x". When errors is missing, empty or not an array, the text ends after
// the skipped count.
std::string apply_report(const nlohmann::json& answer) {
  if (!answer.is_object()) return "成功 0 项，跳过 0 项";
  auto errors = answer.find("errors");
  const bool listed = errors != answer.end() && errors->is_array() && !errors->empty();
  std::string out = "成功 " + std::to_string(count_of(answer, "done")) + " 项，跳过 " +
                    std::to_string(count_of(answer, "skipped")) + " 项";
  if (!listed) return out;
  out += "，失败 " + std::to_string(errors->size()) + " 项";
  for (const auto& e : *errors) {
    if (!e.is_object()) continue;
    out += "\n✗ " + text_of(e, "case") + " " + text_of(e, "op") + ": " + text_of(e, "error");
  }
  return out;
}

asio::awaitable<Outcome> cmd_fileops_chat(Services& s, nlohmann::json a) {
  Args args("fileops_chat", a);
  std::string batch = args.text("batch");
  std::string message = args.text("message");
  auto history = args.opt_text("history");
  auto files = args.opt_text("files");
  auto folders = args.opt_text("folders");
  if (!args.ok()) co_return args.failure();
  // Lives in the coroutine's frame, so whatever fit places in it stays until the awaited child has
  // ended.
  arg_files::ArgFiles handed;
  auto fitted = arg_files::fit(chat_args(batch, message, history, files, folders), chat_movable(), handed);
  // run_streaming takes only a plain list, so a refusal by fit is answered here; the plan command
  // below passes its Result on to the run_quiet overload that does the same.
  if (!fitted) co_return Failure{fitted.error()};
  co_return co_await modules::run_streaming(s.app, "fileops", std::move(fitted).value());
}

asio::awaitable<Outcome> cmd_fileops_plan(Services&, nlohmann::json a) {
  Args args("fileops_plan", a);
  std::string batch = args.text("batch");
  std::string operations = args.text("operations");
  auto files = args.opt_text("files");
  auto targets = args.opt_text("targets");
  if (!args.ok()) co_return args.failure();
  arg_files::ArgFiles handed;
  auto fitted = arg_files::fit(plan_args(batch, operations, files, targets), plan_movable(), handed);
  co_return co_await modules::run_quiet("fileops", std::move(fitted));
}

asio::awaitable<Outcome> cmd_fileops_apply(Services&, nlohmann::json a) {
  Args args("fileops_apply", a);
  std::string batch = args.text("batch");
  std::string actions = args.text("actions");
  if (!args.ok()) co_return args.failure();
  // The module checks and carries out each action on its own, one refused
  // among them included: a plan too long for one run goes in several, and
  // the one answer is the same.
  split_runs::ArgsFor args_for = [batch](const std::string& part) { return apply_args(batch, part); };
  split_runs::RunOne run = [](ArgList part) { return modules::run_quiet("fileops", std::move(part)); };
  co_return co_await split_runs::run_split(std::move(actions), args_for, run, apply_report);
}

}  // namespace wrenby::fileops
