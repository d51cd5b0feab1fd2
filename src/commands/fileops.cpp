#include "commands/fileops.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::fileops {

using python::ArgList;
using wrenby::args::add_non_empty;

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

asio::awaitable<Outcome> cmd_fileops_chat(Services& s, nlohmann::json a) {
  Args args("fileops_chat", a);
  std::string batch = args.text("batch");
  std::string message = args.text("message");
  auto history = args.opt_text("history");
  auto files = args.opt_text("files");
  auto folders = args.opt_text("folders");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_streaming(s.app, "fileops", chat_args(batch, message, history, files, folders));
}

asio::awaitable<Outcome> cmd_fileops_plan(Services&, nlohmann::json a) {
  Args args("fileops_plan", a);
  std::string batch = args.text("batch");
  std::string operations = args.text("operations");
  auto files = args.opt_text("files");
  auto targets = args.opt_text("targets");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("fileops", plan_args(batch, operations, files, targets));
}

asio::awaitable<Outcome> cmd_fileops_apply(Services&, nlohmann::json a) {
  Args args("fileops_apply", a);
  std::string batch = args.text("batch");
  std::string actions = args.text("actions");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("fileops", apply_args(batch, actions));
}

}  // namespace wrenby::fileops
