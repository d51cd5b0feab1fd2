/*
 * Reads a batch's run.json: the command decodes the name, the coroutine resolves the output
 * folder, and read_run_record() does the file work without any cache.
 */
#include "commands/run_record.hpp"

#include <sys/stat.h>

#include "commands/batches.hpp"
#include "commands/file_text.hpp"
#include "lib/args.hpp"
#include "lib/json_text.hpp"

namespace wrenby::run_record {

Outcome read_run_record(const std::filesystem::path& output_dir) {
  const auto path = output_dir / ".pipeline" / "run.json";
  struct stat st {};
  // Any stat failure counts as having no record and is a success holding null. Failures start only
  // once the path is found: text that cannot be read, then text that is not JSON.
  if (::stat(path.c_str(), &st) != 0) return nlohmann::json(nullptr);
  auto text = read_bounded_utf8_file(path);
  if (!text) return Failure{"读取运行记录失败: " + text.error()};
  auto record = json_text::parse(text.value());
  if (!record) return Failure{"解析运行记录失败: " + record.error()};
  return record;
}

asio::awaitable<Outcome> pipeline_run_record(std::string batch) {
  auto output = co_await batches::resolve_batch_output_dir(std::move(batch));
  if (!output) co_return Failure{output.error()};
  co_return read_run_record(output.value());
}

asio::awaitable<Outcome> cmd_pipeline_run_record(Services&, nlohmann::json a) {
  Args args("pipeline_run_record", a);
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await pipeline_run_record(std::move(batch));
}

}  // namespace wrenby::run_record
