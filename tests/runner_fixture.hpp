// Shared by the runner's tests and benchmark: a project root built from
// fixtures/runner_root in a temporary folder, whose python-env points at the
// machine's real interpreter (so a run starts one interpreter, not a PATH
// shim), and helpers to watch the processes a test started.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "project_root/project_root.hpp"

namespace wrenby::testing {

namespace fs = std::filesystem;

// The interpreter that "python3" on PATH really is (resolving version-manager
// shims), or nothing when there is none.
inline std::optional<std::string> real_python() {
  FILE* p = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r");
  if (!p) return std::nullopt;
  char buf[4096];
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

inline fs::path make_temp_dir(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  return fs::path(pattern);
}

struct FixtureRoot {
  fs::path dir;
  std::string interpreter;  // what the runner will choose, as it shows it
};

inline FixtureRoot make_fixture_root() {
  FixtureRoot root{make_temp_dir("wrenby-runner-root"), "python3"};
  fs::copy(fs::path(WRENBY_TEST_FIXTURES) / "runner_root", root.dir, fs::copy_options::recursive);
  if (auto python = real_python()) {
    fs::path link = root.dir / "python-env" / "macos" / "bin" / "python3";
    fs::create_directories(link.parent_path());
    fs::create_symlink(*python, link);
    root.interpreter = link.string();
  }
  return root;
}

// Settles the process's project root at `root` (once per process) with its
// data directory inside it, as start-up would.
inline void init_project_root(const fs::path& root) {
  project_root::Inputs in;
  in.current_exe = [root]() -> Result<fs::path> { return root / "wrenby"; };
  in.resource_dir = [] { return std::optional<fs::path>(); };
  in.app_data_dir = []() -> Result<fs::path> { return Failure{"unused"}; };
  in.data_dir_env = (root / "data").string();
  in.working_dir = root;
  if (!project_root::init(in)) std::abort();
}

// Once per process, before any worker thread starts: the fixture root becomes
// the project root, and the inherited environment gets values that the runner
// must replace (PYTHONPATH, PYTHONUTF8) or pass on (KESTRELO_APP_VERSION).
inline const FixtureRoot& runner_process_root() {
  static const FixtureRoot root = [] {
    FixtureRoot r = make_fixture_root();
    init_project_root(r.dir);
    setenv("PYTHONPATH", "/inherited/pythonpath", 1);
    setenv("PYTHONUTF8", "0", 1);
    setenv("KESTRELO_APP_VERSION", "0.3.1-test", 1);
    return r;
  }();
  return root;
}

// Polls `pred` until it holds or `deadline` passes.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The pid a child wrote with --write-pid or --grandchild, once it is there.
inline pid_t wait_for_pid_file(const fs::path& p) {
  if (!eventually([&] { return fs::exists(p); })) return -1;
  return static_cast<pid_t>(std::stol(read_file(p)));
}

inline bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A process that has exited but is not yet reaped is no longer alive.
inline bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Live processes whose command line holds the argument `tag`.
inline std::vector<pid_t> live_with_tag(const std::string& tag) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    std::size_t start = 0;
    while (start < cmdline.size()) {
      std::size_t end = cmdline.find('\0', start);
      if (end == std::string::npos) end = cmdline.size();
      if (cmdline.compare(start, end - start, tag) == 0) {
        pid_t pid = static_cast<pid_t>(std::stol(name));
        if (process_alive(pid)) found.push_back(pid);
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

// Clean-up after a failed check: no test leaves its processes behind.
inline void kill_tagged(const std::string& tag) {
  for (pid_t pid : live_with_tag(tag)) ::kill(pid, SIGKILL);
}

// A tag no other test run uses.
inline std::string unique_tag(const std::string& what) {
  static int counter = 0;
  return "wrenby-test-" + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace wrenby::testing
