// Console log speed: the tail of 200 lines of a 50 MiB log against
// `tail -n 200` on the same file, and single-line appends per second.
// Prints its figures and exits 0; it is no test.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.hpp"
#include "commands/console_log.hpp"

namespace {

namespace fs = std::filesystem;
using wrenby::bench::Clock;
using wrenby::bench::median_ms;

// About 50 MiB of lines shaped like the page's console messages.
void write_log(const fs::path& file) {
  // An ofstream creates the file but not its folders, so the parent has to exist first.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  // A fixed start time instead of the clock makes the log's bytes the same on each run.
  std::int64_t ts = 1700000000000;
  std::uintmax_t written = 0;
  // The check comes before a line is written, so the last line may pass the limit. Lines are far
  // shorter than the 4096 bytes held back, which keeps the file below kRotateBytes.
  for (int i = 0; written < wrenby::console::kRotateBytes - 4096; ++i) {
    nlohmann::json line = {{"content", "PROGRESS {\"current\":" + std::to_string(i) +
                                           ",\"total\":5000,\"folder\":\"张三_HT2023001\",\"step\":\"complaint\"}"},
                           {"role", "system"},
                           {"ts", ts + i},
                           {"variant", "log"}};
    // dump() without an indent escapes line breaks inside strings, so one entry is exactly one
    // line of the file.
    std::string text = line.dump() + "\n";
    out << text;
    written += text.size();
  }
}

}  // namespace

int main() {
  const wrenby::bench::Scratch scratch("wrenby-console-bench");
  const fs::path& dir = scratch.path();
  const fs::path file = wrenby::console::log_file_of(dir / "out");

  write_log(file);
  std::printf("log: %.1f MiB\n", static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));

  // Set inside the timed lambda and printed later, so the output shows how many entries the tail
  // really returned.
  std::size_t got = 0;
  double ours = median_ms(50, [&] { got = wrenby::console::tail_lines(file, 200).size(); });
  double tool = median_ms(50, [&] { wrenby::bench::run_tool({"tail", "-n", "200", file.string()}); });
  std::printf("console tail of 200 lines: %.3f ms (median of 50, %zu entries)\n", ours, got);
  std::printf("tail -n 200:               %.3f ms (median of 50, process start included)\n", tool);
  std::printf("ratio: %.2fx of tail -n 200\n", ours / tool);

  // The append step alone (the output folder already resolved) against a bare
  // loop that opens, appends the same line and closes, in interleaved blocks.
  const fs::path append_file = wrenby::console::log_file_of(dir / "append");
  // O_CREAT in the loop below makes only the file, so its folder is created here, outside the
  // timing.
  const fs::path bare_file = dir / "bare" / "console.jsonl";
  fs::create_directories(bare_file.parent_path());
  // append_lines is given a JSON array, while the bare loop writes `stored`: the same single
  // object without the brackets and with its line end already attached.
  const std::string one_line = R"([{"content":"一行日志","role":"system","ts":1700000000000,"variant":"log"}])";
  const std::string stored = R"({"content":"一行日志","role":"system","ts":1700000000000,"variant":"log"})"
                             "\n";
  // Each block yields one mean per append, and the median is taken over the 20 means. A block of
  // 1000 appends that lasts 12 ms counts as 12 us. Single appends are too short to time one by
  // one.
  constexpr int kBlocks = 20;
  constexpr int kPerBlock = 1000;
  std::vector<double> ours_us;
  std::vector<double> bare_us;
  for (int b = 0; b < kBlocks; ++b) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPerBlock; ++i) (void)wrenby::console::append_lines(append_file, one_line);
    ours_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerBlock);
    // The clock restarts here so that the bare block does not include the block before it.
    t0 = Clock::now();
    for (int i = 0; i < kPerBlock; ++i) {
      // The file is opened again for each line on purpose, as the comparison is with a full open,
      // write and close per append.
      int fd = ::open(bare_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      (void)!::write(fd, stored.data(), stored.size());
      ::close(fd);
    }
    bare_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerBlock);
  }
  const double ours_append = wrenby::bench::median(ours_us);
  const double bare_append = wrenby::bench::median(bare_us);
  std::printf("single-line append step: %.2f us (median of %d blocks of %d)\n", ours_append, kBlocks, kPerBlock);
  std::printf("bare open/append/close:  %.2f us\n", bare_append);
  // The rate is the inverse of the time per append: 10 us each would print as 100000
  // appends/second.
  std::printf("append ratio: %.2fx of the bare loop (%.0f appends/second)\n", ours_append / bare_append,
              1e6 / ours_append);
  return 0;
}
