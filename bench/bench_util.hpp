// What the benchmarks of this folder share: medians, a median timer, running
// a tool or a prepared child with its output discarded, and a scratch folder.
// Not a test.
#pragma once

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

#include "python/spawn.hpp"

extern char** environ;

namespace wrenby::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double median_ms(int runs, const std::function<void()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    once();
    ms.push_back(ms_since(t0));
  }
  return median(std::move(ms));
}

// Spawns `req` with every stream on /dev/null, waits, and answers the wall
// time in milliseconds (-1 when it cannot start or exits other than with 0).
inline double spawn_ms(wrenby::python::SpawnRequest req) {
  req.in = req.out = req.err = wrenby::python::Stdio::null;
  auto t0 = Clock::now();
  auto child = wrenby::python::spawn_process(req);
  if (!child) return -1;
  int status = 0;
  waitpid(child.value().pid, &status, 0);
  double ms = ms_since(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Runs `argv` (looked up on PATH) with standard output discarded and waits.
inline void run_tool(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

inline void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A folder below the temporary folder, removed at the end.
class Scratch {
 public:
  explicit Scratch(const char* tag) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace wrenby::bench
