// A burst of quick commands while two long runs stream: 100 calls issued at
// once through the real dispatcher against the stand-in, a whole-batch run
// and an onboarding run streaming beside them. Prints the reply latencies of
// each burst (median and maximum); it is no test.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "lib/services.hpp"
#include "project_root/project_root.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Counts the streamed lines; the runs must really be streaming during a burst.
class CountingApp : public wrenby::AppHandle {
 public:
  // Both arguments are ignored, so an event of any kind counts as a line. The counter is atomic
  // because main() reads it while the runs add to it from other threads.
  void emit(const std::string&, const std::string&) override { ++lines; }
  void hide_main_window() override {}
  void show_main_window() override {}
  void notify(const std::string&, const std::string&) override {}
  std::atomic<long> lines{0};
};

// Collects the replies of calls issued together.
class Replies {
 public:
  // The callback keeps a bare pointer to this object, so the object must outlive every reply still
  // due. Call expect() first with a count above `i`, and give each call its own `i`: the callback
  // writes ms_[i] without a range check.
  wrenby::Dispatcher::Reply slot(Clock::time_point t0, std::size_t i) {
    return [this, t0, i](wrenby::Outcome o) {
      std::lock_guard lock(mutex_);
      ms_[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // A failed call still records its latency and counts as done; otherwise wait() would block
      // for good after the first error.
      if (!o) errors_.push_back(o.error());
      ++done_;
      changed_.notify_all();
    };
  }
  // Call this before handing out slots, and on reuse only after wait() has returned: a late reply
  // of the earlier group would be counted into the new one.
  void expect(std::size_t n) {
    std::lock_guard lock(mutex_);
    ms_.assign(n, 0);
    done_ = 0;
    errors_.clear();
  }
  // The condition is tested before sleeping, so replies that came in earlier are not missed. There
  // is no timeout.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ == ms_.size(); });
  }
  // This and errors() read without the lock, so call them only after wait(), when no reply is
  // outstanding.
  std::vector<double> latencies() const { return ms_; }
  std::vector<std::string> errors() const { return errors_; }

 private:
  mutable std::mutex mutex_;  // guards the record below
  std::condition_variable changed_;
  std::vector<double> ms_;
  std::vector<std::string> errors_;
  std::size_t done_ = 0;
};

double at(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The environment value and the app data folder both name `data`, so the two sources cannot
// disagree. The lambdas copy their paths and do not depend on the arguments staying alive.
void settle_root(const fs::path& resources, const fs::path& data) {
  wrenby::project_root::Inputs in;
  in.current_exe = [resources]() -> wrenby::Result<fs::path> { return resources / "bin" / "wrenby"; };
  in.resource_dir = [resources]() -> std::optional<fs::path> { return resources; };
  in.app_data_dir = [data]() -> wrenby::Result<fs::path> { return data; };
  in.data_dir_env = data.string();
  in.working_dir = fs::current_path();
  if (!wrenby::project_root::init(in)) std::abort();
}

}  // namespace

// The first argument may name another project root (to compare stand-ins).
int main(int argc, char** argv) {
  const fs::path resources = argc > 1 ? fs::path(argv[1]) : fs::path(WRENBY_RESOURCES);
  std::string tmpl = (fs::temp_directory_path() / "wrenby-burst-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so `tmpl` holds the real folder name afterwards.
  if (!mkdtemp(tmpl.data())) return 0;
  const fs::path data = tmpl;
  settle_root(resources, data);
  // Slow steps keep both runs streaming for the whole measurement.
  setenv("STANDIN_DELAY_MS", "400", 1);

  // Declared ahead of the runtime and the dispatcher, and so destroyed after them, because their
  // work calls emit() on it.
  CountingApp app;
  wrenby::Runtime runtime(wrenby::Runtime::default_threads());
  wrenby::python::StopControls stops;
  wrenby::Services services{app, stops};
  wrenby::Dispatcher dispatcher(services, runtime.io().get_executor(), wrenby::command_table(),
                                wrenby::batch_runs::run_ended);

  // Slot 0 belongs to the pipeline run and slot 1 to the onboarding run. They are waited for only
  // at the very end, and their latencies are not printed.
  Replies long_runs;
  long_runs.expect(2);
  const auto started = Clock::now();
  const fs::path sample = resources / "sample";
  dispatcher.dispatch("run_pipeline", json{{"batch", "示例批次"}, {"start", "extract"}}, long_runs.slot(started, 0));
  dispatcher.dispatch("run_onboard",
                      json{{"casesDir", (sample / "cases").string()},
                           {"taizhang", (sample / "台账.xlsx").string()},
                           {"name", "压测包"},
                           {"batchName", "压测批"},
                           {"maxRounds", 50},
                           {"force", true}},
                      long_runs.slot(started, 1));
  while (app.lines < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const std::vector<std::pair<std::string, json>> quick = {
      {"list_batches", json::object()},
      {"list_profiles", json::object()},
      {"account_status", json::object()},
      {"batch_pending_items", {{"batch", "示例批次"}}},
      {"console_tail", {{"batch", "示例批次"}, {"limit", 200}}},
  };
  constexpr std::size_t kCalls = 100;
  constexpr int kBursts = 3;
  std::vector<double> all;
  Replies burst;
  for (int round = 1; round <= kBursts; ++round) {
    // The counter is never reset, so the lines of one burst are the difference between two
    // readings.
    const long lines_before = app.lines;
    // The slots are sized before the clock starts, which keeps the allocation out of the figures
    // and has the record ready for the first reply.
    burst.expect(kCalls);
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < kCalls; ++i) {
      // The index wraps around the five commands, so 100 calls make 20 of each, evenly mixed.
      const auto& [name, args] = quick[i % quick.size()];
      // Nothing waits between calls, and all share one `t0`; a latency therefore includes the time
      // spent issuing the calls before it.
      dispatcher.dispatch(name, args, burst.slot(t0, i));
    }
    burst.wait();
    auto ms = burst.latencies();
    // Pooling the rounds gives 300 values, from which the closing line takes its own median
    // instead of averaging three medians.
    all.insert(all.end(), ms.begin(), ms.end());
    std::printf("burst %d: %zu calls, median %.0f ms, max %.0f ms, %zu failed, %ld lines streamed meanwhile\n", round,
                kCalls, at(ms, 0.5), at(ms, 1.0), burst.errors().size(), app.lines - lines_before);
    for (const auto& e : burst.errors()) std::printf("  failure: %s\n", e.substr(0, 200).c_str());
  }
  std::printf("all bursts: median %.0f ms, max %.0f ms over %zu calls\n", at(all, 0.5), at(all, 1.0), all.size());

  Replies stops_replies;
  stops_replies.expect(2);
  dispatcher.dispatch("stop_pipeline", json::object(), stops_replies.slot(Clock::now(), 0));
  dispatcher.dispatch("stop_onboard", json::object(), stops_replies.slot(Clock::now(), 1));
  // Both runs must have replied before the data folder is deleted, or it could vanish under a run
  // that is still working.
  long_runs.wait();
  std::error_code ec;
  fs::remove_all(data, ec);
  return 0;
}
