// Console log speed: the tail of 200 lines of a 50 MiB log against
// `tail -n 200` on the same file, and single-line appends per second.
// Prints its figures and exits 0; it is no test.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/console_log.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median_ms(int runs, const std::function<void()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    once();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void run_tail_tool(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char* argv[] = {const_cast<char*>("tail"), const_cast<char*>("-n"), const_cast<char*>("200"), path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "tail", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

// About 50 MiB of lines shaped like the page's console messages.
void write_log(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::int64_t ts = 1700000000000;
  std::uintmax_t written = 0;
  for (int i = 0; written < wrenby::console::kRotateBytes - 4096; ++i) {
    nlohmann::json line = {{"content", "PROGRESS {\"current\":" + std::to_string(i) +
                                           ",\"total\":5000,\"folder\":\"张三_HT2023001\",\"step\":\"complaint\"}"},
                           {"role", "system"},
                           {"ts", ts + i},
                           {"variant", "log"}};
    std::string text = line.dump() + "\n";
    out << text;
    written += text.size();
  }
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "wrenby-console-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 0;
  const fs::path dir = tmpl;
  const fs::path file = wrenby::console::log_file_of(dir / "out");

  write_log(file);
  std::printf("log: %.1f MiB\n", static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0));

  std::size_t got = 0;
  double ours = median_ms(50, [&] { got = wrenby::console::tail_lines(file, 200).size(); });
  double tool = median_ms(50, [&] { run_tail_tool(file); });
  std::printf("console tail of 200 lines: %.3f ms (median of 50, %zu entries)\n", ours, got);
  std::printf("tail -n 200:               %.3f ms (median of 50, process start included)\n", tool);
  std::printf("ratio: %.2fx of tail -n 200\n", ours / tool);

  // The append step alone (the output folder already resolved) against a bare
  // loop that opens, appends the same line and closes, in interleaved blocks.
  const fs::path append_file = wrenby::console::log_file_of(dir / "append");
  const fs::path bare_file = dir / "bare" / "console.jsonl";
  fs::create_directories(bare_file.parent_path());
  const std::string one_line = R"([{"content":"一行日志","role":"system","ts":1700000000000,"variant":"log"}])";
  const std::string stored = R"({"content":"一行日志","role":"system","ts":1700000000000,"variant":"log"})"
                             "\n";
  constexpr int kBlocks = 20;
  constexpr int kPerBlock = 1000;
  std::vector<double> ours_us;
  std::vector<double> bare_us;
  for (int b = 0; b < kBlocks; ++b) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPerBlock; ++i) (void)wrenby::console::append_lines(append_file, one_line);
    ours_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerBlock);
    t0 = Clock::now();
    for (int i = 0; i < kPerBlock; ++i) {
      int fd = ::open(bare_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      (void)!::write(fd, stored.data(), stored.size());
      ::close(fd);
    }
    bare_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerBlock);
  }
  std::sort(ours_us.begin(), ours_us.end());
  std::sort(bare_us.begin(), bare_us.end());
  const double ours_append = ours_us[kBlocks / 2];
  const double bare_append = bare_us[kBlocks / 2];
  std::printf("single-line append step: %.2f us (median of %d blocks of %d)\n", ours_append, kBlocks, kPerBlock);
  std::printf("bare open/append/close:  %.2f us\n", bare_append);
  std::printf("append ratio: %.2fx of the bare loop (%.0f appends/second)\n", ours_append / bare_append,
              1e6 / ours_append);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
