// Batch progress statistics on a 2,000-case output folder with its documents
// present: a cached answer against a full scan, as a ratio in one run. The
// command's own cost of resolving the output folder (one child run, the same
// for both) is left out. Prints its figures and exits 0; it is no test.
#include "bench_util.hpp"
#include "commands/progress.hpp"

int main() {
  using namespace wrenby::bench;
  constexpr int kCases = 2000;
  Scratch scratch("wrenby-progress-bench");
  const fs::path out = scratch.path() / "out";
  fs::create_directories(out / "民事起诉状");
  fs::create_directories(out / "证据目录");
  fs::create_directories(out / ".pipeline");
  for (int i = 0; i < kCases; ++i) {
    const std::string pid = "P" + std::to_string(100000 + i);
    const fs::path data = out / "files" / pid;
    fs::create_directories(data);
    for (const char* f : {"basic.json", "index.json", "checks.json", "jurisdiction.json"}) write_file(data / f, "{}");
    write_file(out / "民事起诉状" / ("民事起诉状-" + pid + ".docx"), "PK");
    write_file(out / "证据目录" / ("证据目录-" + pid + ".pdf"), "%PDF");
    write_file(out / "证据目录" / ("证据目录-" + pid + ".docx"), "PK");
  }
  write_file(out / ".pipeline" / "run.json",
             R"({"status":"finished","started_at":"2024-05-01T09:30:00","totals":{"ok":2000}})");

  nlohmann::json scanned;
  const double scan = median_ms(9, [&] { scanned = wrenby::progress::scan(out); });
  wrenby::progress::ProgressCache cache;
  cache.stats("基准批次", out.string());
  const double cached = median_ms(101, [&] { cache.stats("基准批次", out.string()); });
  std::printf("cases: %s, steps: %s\n", scanned["case_count"].dump().c_str(), scanned["steps"].dump().c_str());
  std::printf("full scan:      %.3f ms (median of 9)\n", scan);
  std::printf("cached answer:  %.3f ms (median of 101, scans made: %llu)\n", cached,
              static_cast<unsigned long long>(cache.scans()));
  std::printf("ratio: %.4fx of a full scan (goal at most 0.05x)\n", cached / scan);
  return 0;
}
