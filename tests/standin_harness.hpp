// What the command tests of this area share: the project root set once per
// test binary to the stand-in under resources/ with a fresh data directory,
// scratch folders, and calls through the real dispatcher.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/raw_json.hpp"
#include "lib/services.hpp"
#include "project_root/project_root.hpp"
#include "python/runner.hpp"
#include "python/stop_controls.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace wrenby::testing {

namespace fs = std::filesystem;

// A folder of its own below the system's temporary folder, removed again.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "wrenby-cmds-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The data directory of this test binary (KESTRELO_DATA_DIR of every child).
inline const fs::path& standin_data_dir() {
  static ScratchDir dir;
  return dir.path();
}

// Sets the project root to the stand-in, once per binary.
inline void init_standin_root() {
  static std::once_flag once;
  std::call_once(once, [] {
    project_root::Inputs in;
    const fs::path resources = WRENBY_RESOURCES;
    in.current_exe = [resources]() -> Result<fs::path> { return resources / "bin" / "wrenby"; };
    in.resource_dir = [resources]() -> std::optional<fs::path> { return resources; };
    in.app_data_dir = []() -> Result<fs::path> { return standin_data_dir(); };
    in.data_dir_env = standin_data_dir().string();
    in.working_dir = fs::current_path();
    auto st = project_root::init(in);
    ASSERT_TRUE(st.ok()) << st.error();
  });
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets the time of `dir` to `seconds`: a new case folder within the same
// second as a scan would otherwise look unchanged to a cache.
inline void set_folder_time(const fs::path& dir, long seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
}

// A name of its own for what the running test creates: `prefix` and the test's name.
inline std::string per_test_name(const std::string& prefix) {
  return prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A row of a table of argument-list cases: the list a builder made and the
// one the module must get.
struct ArgListCase {
  const char* what;
  python::ArgList got;
  python::ArgList expected;
};

// Removes a report the stand-in's onboarding wrote below the project root.
// The folders stay: another test binary may be writing into them.
inline void remove_onboard_report(const fs::path& report) {
  std::error_code ec;
  fs::remove(report, ec);
}

// Environment knobs of the stand-in for the children of one test. Set before
// any child of the test starts, restored when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The application's side of a command call: the app handle, the stop
// controls, a few workers and the dispatcher over the real command table.
class CommandHarness {
 public:
  CommandHarness()
      : services_{app, stops},
        dispatcher_(services_, runtime_.io().get_executor(), command_table(), batch_runs::run_ended) {
    init_standin_root();
  }

  // Starts a call; the future gives its one reply.
  std::future<Outcome> start(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    // A value the page would get as its text is read here as the page reads it.
    dispatcher_.dispatch(name, std::move(args),
                         [promise](Outcome o) { promise->set_value(raw_json::materialized(std::move(o))); });
    return future;
  }

  // A call and its reply; a reply that never comes fails the test.
  Outcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return await(start(name, std::move(args)));
  }

  static Outcome await(std::future<Outcome> f, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    if (f.wait_for(deadline) != std::future_status::ready) {
      ADD_FAILURE() << "no reply before the deadline";
      return Failure{"no reply"};
    }
    return f.get();
  }

  Services& services() { return services_; }
  TestRuntime& runtime() { return runtime_; }

  FakeApp app;
  python::StopControls stops;

 private:
  Services services_;
  TestRuntime runtime_;
  Dispatcher dispatcher_;
};

// Creates batch `name` over the case folders in `cases_dir` with the sample
// ledger, its output folder where the stand-in puts it; answers that folder,
// or nothing (with the failure reported) when the batch was refused.
inline std::optional<fs::path> create_sample_ledger_batch(CommandHarness& h, const std::string& name,
                                                          const fs::path& cases_dir) {
  auto created = h.call("create_batch", {{"name", name},
                                         {"casesDir", cases_dir.string()},
                                         {"taizhangPath", std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx"}});
  if (!created.ok()) {
    ADD_FAILURE() << created.error();
    return std::nullopt;
  }
  return fs::path(created.value()["batch"]["output_dir"].get<std::string>());
}

// The stand-in's record of the children started while it lives, one JSON
// line each, so a test can tell that a refusal started none.
class CallLog {
 public:
  CallLog() : env_("STANDIN_CALL_LOG", (dir_.path() / "calls.jsonl").string()) {}
  std::string lines() const { return read_bytes(dir_.path() / "calls.jsonl"); }

 private:
  ScratchDir dir_;
  ScopedEnv env_;
};

}  // namespace wrenby::testing
