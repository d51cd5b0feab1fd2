// How fast the runner moves output and how much a quiet run costs beyond
// starting the interpreter itself. Prints its figures; not a test.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "bench_util.hpp"
#include "lib/runtime.hpp"
#include "python/python_command.hpp"
#include "python/runner.hpp"
#include "python/spawn.hpp"
#include "runner_fixture.hpp"

namespace {

using wrenby::Outcome;
using wrenby::bench::Clock;
using wrenby::bench::median;
using wrenby::bench::ms_since;
namespace python = wrenby::python;

// Checks that "line N" lines arrive complete and in order.
class OrderedSink : public wrenby::AppHandle {
 public:
  void emit(const std::string&, const std::string& payload) override {
    if (payload.rfind("line ", 0) != 0) return;
    if (payload != "line " + std::to_string(next_ + 1)) in_order_ = false;
    ++next_;
  }
  void hide_main_window() override {}
  void show_main_window() override {}
  void notify(const std::string&, const std::string&) override {}

  long lines() const { return next_; }
  bool in_order() const { return in_order_; }

 private:
  std::atomic<long> next_{0};  // only the run's strand emits stdout lines
  std::atomic<bool> in_order_{true};
};

// Runs the coroutine on the runtime and blocks the calling thread until it ends; an exception
// thrown in it is rethrown here. Do not call it from a thread that serves `rt`, which could then
// wait for itself.
template <class T>
T block_on(wrenby::Runtime& rt, asio::awaitable<T> a) {
  return asio::co_spawn(rt.io(), std::move(a), asio::use_future).get();
}

// Starts the interpreter as the runner does, without the runner: spawn, read
// stdout to its end, reap.
double bare_start_ms(const std::string& interpreter, const std::string& module, const std::string& cwd) {
  // The clock starts before the command is built, so preparing its arguments and environment
  // counts as part of the bare start.
  auto t0 = Clock::now();
  auto child = python::spawn_process(python::python_command(interpreter, module, {}, cwd));
  if (!child) {
    std::fprintf(stderr, "bare start failed: %s\n", child.error().c_str());
    return -1;
  }
  char buf[8192];
  // Reading to the end comes before waitpid: a child that fills the pipe would block on its write
  // and never exit.
  while (read(child.value().out.get(), buf, sizeof buf) > 0) {
  }
  int status = 0;
  waitpid(child.value().pid, &status, 0);
  return ms_since(t0);
}

// Times the interpreter when it only prints its version and loads no module, to show how much of
// the quiet run's overhead such a probe would explain.
double probe_ms(const std::string& interpreter, const std::string& cwd) {
  python::SpawnRequest req;
  req.program = interpreter;
  req.args = {"--version"};
  req.cwd = cwd;
  req.env = python::inherited_environment();
  req.search_path = python::inherited_search_path();
  return wrenby::bench::spawn_ms(std::move(req));
}

}  // namespace

int main() {
  const auto& root = wrenby::testing::runner_process_root();
  const std::string cwd = root.dir.string();
  wrenby::Runtime rt(wrenby::Runtime::default_threads());
  std::printf("interpreter: %s\n", root.interpreter.c_str());

  // Streaming throughput.
  constexpr long kLines = 200'000;
  OrderedSink sink;
  // The time covers the interpreter's start as well as the stream, so the rate is slightly low.
  // 200000 lines in 500 ms would print as 400000 lines/s.
  auto t0 = Clock::now();
  Outcome streamed = block_on(rt, python::run_atom(sink, cwd, "steps", {"--lines", std::to_string(kLines)}));
  double stream_ms = ms_since(t0);
  std::printf("streaming: %ld of %ld lines, %s, in %.0f ms = %.0f lines/s (run ended: %s)\n", sink.lines(), kLines,
              sink.in_order() ? "in order" : "OUT OF ORDER", stream_ms, sink.lines() / (stream_ms / 1000.0),
              streamed ? "ok" : streamed.error().c_str());

  // Quiet run against the bare interpreter start, interleaved so that both
  // see the same machine load.
  constexpr int kRounds = 60;
  std::vector<double> quiet;
  std::vector<double> bare;
  std::vector<double> probe;
  for (int i = 0; i < 3; ++i) block_on(rt, python::run_atom_quiet(cwd, "noop", {}));  // warm the caches
  for (int i = 0; i < kRounds; ++i) {
    auto q0 = Clock::now();
    Outcome r = block_on(rt, python::run_atom_quiet(cwd, "noop", {}));
    quiet.push_back(ms_since(q0));
    // A failed run is reported but its time stays in the list, so quiet[i] and bare[i] still
    // belong to the same round.
    if (!r) std::printf("quiet run failed: %s\n", r.error().c_str());
    bare.push_back(bare_start_ms(root.interpreter, "atoms.noop", cwd));
    probe.push_back(probe_ms(root.interpreter, cwd));
  }
  double q = median(quiet);
  double b = median(bare);
  std::vector<double> diffs;
  // Subtracting within a round cancels load that slows both: 50 against 40 ms and 70 against 60 ms
  // both give 10. The median of these differences need not equal q - b, so both are printed.
  for (int i = 0; i < kRounds; ++i) diffs.push_back(quiet[i] - bare[i]);
  std::printf("quiet run of atoms.noop: median %.2f ms over %d runs\n", q, kRounds);
  std::printf("bare start of the same interpreter and module: median %.2f ms\n", b);
  std::printf("interpreter probe (--version) alone: median %.2f ms\n", median(probe));
  std::printf(
      "overhead: %.2f ms (%+.1f%%; median of paired differences %.2f ms), of which the probe is about %.2f ms\n", q - b,
      (q - b) / b * 100.0, median(diffs), median(probe));

  // The children ran with this folder as their working directory, so it goes only after the last
  // has ended. The error code keeps a failed removal from throwing.
  std::error_code ec;
  std::filesystem::remove_all(root.dir, ec);
  return 0;
}
