/*
 * Turns a batch name into its log file and hands that path to the file functions that append, tail
 * or set aside. Each cmd_ coroutine reads its arguments, answers with their failure if one is
 * unusable, and otherwise awaits the plain coroutine of the same name. Tail and clear go through
 * console_path_async, while append asks first for a run that holds the batch. No state is kept
 * here between calls.
 */
#include "commands/console.hpp"

#include "commands/batches.hpp"
#include "commands/body_util.hpp"
#include "commands/console_log.hpp"
#include "commands/run_output_dir.hpp"
#include "lib/args.hpp"

namespace wrenby::console {

namespace fs = std::filesystem;

asio::awaitable<Result<fs::path>> console_path_async(std::string batch) {
  auto output = co_await batches::resolve_batch_output_dir(std::move(batch));
  if (!output) co_return Failure{output.error()};
  co_return log_file_of(output.value());
}

asio::awaitable<Outcome> console_append(std::string batch, std::string lines_json) {
  // During a whole-batch run of the batch its lines go where the run writes.
  if (auto held = co_await batches::run_output_dir_of(batch)) {
    // Returns before the batch's own folder is looked up, so a lookup that would fail cannot stop
    // a run's lines from being logged.
    co_return null_or_failure(append_lines(log_file_of(*held), lines_json));
  }
  // The name may be moved only now, since the run lookup above still needed it.
  auto path = co_await console_path_async(std::move(batch));
  if (!path) co_return Failure{path.error()};
  co_return null_or_failure(append_lines(path.value(), lines_json));
}

asio::awaitable<Outcome> console_tail(std::string batch, std::uint64_t limit) {
  auto path = co_await console_path_async(std::move(batch));
  if (!path) co_return Failure{path.error()};
  // tail_lines answers with a plain JSON value, so past this point a tail cannot fail.
  co_return tail_lines(path.value(), limit);
}

asio::awaitable<Outcome> console_clear(std::string batch) {
  auto path = co_await console_path_async(std::move(batch));
  if (!path) co_return Failure{path.error()};
  // No status comes back from set_aside: the answer is null whether or not there was a file to
  // move.
  set_aside(path.value());
  co_return nlohmann::json(nullptr);
}

asio::awaitable<Outcome> cmd_console_append(Services&, nlohmann::json a) {
  Args args("console_append", a);
  std::string batch = args.text("batch");
  std::string lines_json = args.text("linesJson");
  if (!args.ok()) co_return args.failure();
  co_return co_await console_append(std::move(batch), std::move(lines_json));
}

asio::awaitable<Outcome> cmd_console_tail(Services&, nlohmann::json a) {
  Args args("console_tail", a);
  std::string batch = args.text("batch");
  std::uint64_t limit = args.count("limit");
  if (!args.ok()) co_return args.failure();
  co_return co_await console_tail(std::move(batch), limit);
}

asio::awaitable<Outcome> cmd_console_clear(Services&, nlohmann::json a) {
  Args args("console_clear", a);
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await console_clear(std::move(batch));
}

}  // namespace wrenby::console
