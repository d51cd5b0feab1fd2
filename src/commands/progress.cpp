/*
 * Counts a batch's case folders and the step results found on disk, and remembers the answer per
 * output folder. A command resolves the folder, then asks the process cache; a missing or outdated
 * entry leads to scan(), which also embeds last_run(). An entry is reused only while its stamp
 * equals the one taken at the call.
 */
#include "commands/progress.hpp"

#include <sys/stat.h>

#include "commands/batch_runs.hpp"
#include "commands/batches.hpp"
#include "commands/case_discovery.hpp"
#include "commands/run_record.hpp"
#include "lib/args.hpp"

namespace wrenby::progress {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool regular_file_at(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

json last_run(const fs::path& output) {
  auto read = run_record::read_run_record(output);
  // A failed read gives null just as an absent record does, so a broken run.json does not cost the
  // caller the step counts.
  if (!read || read.value().is_null()) return nullptr;
  const json& record = read.value();
  json summary = json::object();
  for (const char* key : {"started_at", "status", "totals"}) {
    // `record` is const, so operator[] would not insert a missing key; contains() has to come
    // first.
    summary[key] = record.is_object() && record.contains(key) ? record[key] : json(nullptr);
  }
  return summary;
}

json scan(const fs::path& output) {
  const fs::path files = output / "files";
  const auto cases = discovery::folder_entries(files);
  // One listing per document folder answers the name test for every case.
  const auto complaints = discovery::dash_suffix_ids(output / "民事起诉状", ".docx");
  const auto catalogues = discovery::dash_suffix_ids(output / "证据目录", ".pdf");
  std::uint64_t extract = 0, ocr = 0, checks = 0, jurisdiction = 0, complaint = 0, evidence = 0;
  for (const auto& [name, raw] : cases) {
    const fs::path data = files / raw;  // by its own bytes: the shown name may open nothing
    // The bool adds 0 or 1: three cases, two of them with basic.json, give extract = 2.
    extract += regular_file_at(data / "basic.json");
    ocr += regular_file_at(data / "index.json");
    checks += regular_file_at(data / "checks.json");
    jurisdiction += regular_file_at(data / "jurisdiction.json");
    // Documents are matched by the shown name, unlike the data files above.
    complaint += complaints.count(name);
    evidence += catalogues.count(name);
  }
  return json{{"case_count", cases.size()},
              {"steps",
               {{"extract", extract},
                {"ocr", ocr},
                {"jurisdiction", jurisdiction},
                {"complaint", complaint},
                {"evidence", evidence},
                {"checks", checks}}},
              {"last_run", last_run(output)}};
}

json ProgressCache::stats(const std::string& batch, const std::string& output) {
  // Taken before the scan, so a change during it leaves the older stamp in the entry and the next
  // call counts again. A stamp taken afterwards could mark old counts as current.
  batch_runs::OutputStamp stamp = batch_runs::stamp_of(batch, output);
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(output);
    if (it != entries_.end() && it->second.stamp == stamp) return it->second.stats;
  }
  json fresh = scan(output);
  std::lock_guard lock(mutex_);
  ++scans_;
  // Replaces any outdated entry; `fresh` is copied because it is also returned.
  entries_[output] = Entry{std::move(stamp), fresh};
  return fresh;
}

std::uint64_t ProgressCache::scans() const {
  std::lock_guard lock(mutex_);
  return scans_;
}

ProgressCache& process_cache() {
  static ProgressCache cache;
  return cache;
}

asio::awaitable<Outcome> batch_progress_stats(std::string batch) {
  auto output = co_await batches::resolve_batch_output_dir(batch);
  if (!output) co_return Failure{output.error()};
  co_return process_cache().stats(batch, output.value());
}

asio::awaitable<Outcome> cmd_batch_progress_stats(Services&, nlohmann::json a) {
  Args args("batch_progress_stats", a);
  std::string batch = args.text("batch");
  if (!args.ok()) co_return args.failure();
  co_return co_await batch_progress_stats(std::move(batch));
}

}  // namespace wrenby::progress
