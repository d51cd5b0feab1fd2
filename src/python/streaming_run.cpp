// The streaming forms: every output line goes out as an event while the child
// runs; the cancellable form can be stopped through a stop control.
// g++ 12 pairs asio's recycling operator new of coroutine frames with the
// wrong delete here (GCC bug 109224); the pairing is correct. Drop with g++ 13.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include "python/check_cwd.hpp"
#include "python/child_process.hpp"
#include "python/command_line.hpp"
#include "python/failure_detail.hpp"
#include "python/interpreter.hpp"
#include "python/lossy_lines.hpp"
#include "python/python_command.hpp"
#include "python/result_line.hpp"
#include "python/run_strand.hpp"
#include "python/runner.hpp"
#include "python/stderr_tail.hpp"

namespace wrenby::python {
namespace {

using namespace std::chrono_literals;

// How long a failed run waits for its stderr reader to drain, so that the
// traceback's last line makes it into the failure text.
constexpr auto kStderrDrain = 200ms;

// Whether a stop or the end of the child's output came first. A stop kills
// the child's process group at once (from the stopping thread) and ends the
// pending stdout read, which also frees a run whose pipe an escaped process
// keeps open.
class RunStop {
 public:
  RunStop(asio::any_io_executor ex, std::weak_ptr<ChildProcess> child, std::weak_ptr<LossyLines> lines)
      : ex_(std::move(ex)), child_(std::move(child)), lines_(std::move(lines)) {}

  // Any thread.
  void request() {
    std::lock_guard lock(mutex_);
    if (finished_ || requested_) return;
    requested_ = true;
    if (auto child = child_.lock()) child->kill();
    asio::post(ex_, [lines = lines_] {
      if (auto l = lines.lock()) l->cancel();
    });
  }

  bool requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  // The run has stopped reading; later requests do nothing. True when a stop
  // came first.
  bool finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    return requested_;
  }

 private:
  asio::any_io_executor ex_;
  std::weak_ptr<ChildProcess> child_;
  std::weak_ptr<LossyLines> lines_;
  mutable std::mutex mutex_;  // guards the decision: requested_, finished_
  bool requested_ = false;
  bool finished_ = false;
};

// Declared after the child in the run's frame, so that on every way out (a
// dropped run too) stops are shut off before the child is released.
struct FinishOnExit {
  RunStop& stop;
  ~FinishOnExit() { stop.finish(); }
};

// Drops this run's own registration, never another run's.
class Registration {
 public:
  Registration(KillControl* control, std::shared_ptr<StopHandle> handle)
      : control_(control), handle_(std::move(handle)) {}
  ~Registration() { clear(); }
  void clear() {
    if (control_ && handle_) control_->clear(handle_);
  }

 private:
  KillControl* control_;
  std::shared_ptr<StopHandle> handle_;
};

// Detached: it may still emit "[stderr] " lines after its run has returned.
// `app` outlives every run (it is the application's handle).
asio::awaitable<void> read_stderr(AppHandle& app, std::string event, LossyLines lines,
                                  std::shared_ptr<StderrTail> tail) {
  try {
    for (;;) {
      LineRead r = co_await lines.next_line();
      if (r.kind != LineRead::Kind::line) break;
      app.emit(event, "[stderr] " + r.text);
      tail->push(std::move(r.text));
    }
  } catch (...) {
    // An emission failure ends the reader; the run does not depend on it.
  }
  tail->mark_ended();
}

asio::awaitable<Outcome> stream(AppHandle& app, std::string cwd, std::string module, ArgList args, std::string event,
                                KillControl* control) {
  if (auto ok = check_cwd(cwd); !ok) co_return Failure{ok.error()};
  auto interpreter = co_await resolve_python(cwd);
  if (!interpreter) co_return Failure{interpreter.error()};
  app.emit(event, shown_command_line(interpreter.value(), module, args));
  app.emit(event, "[cwd] " + cwd);

  auto ex = co_await asio::this_coro::executor;
  auto spawned = spawn_process(python_command(interpreter.value(), module, args, cwd));
  if (!spawned) co_return Failure{"启动 python 失败: " + spawned.error() + " (cwd=" + cwd + ")"};
  Spawned& s = spawned.value();
  auto child = std::make_shared<ChildProcess>(ex, s.pid, std::move(s.pidfd), true, ChildProcess::OnDrop::kill);
  if (!s.out) co_return Failure{"无 stdout"};
  auto lines = std::make_shared<LossyLines>(asio::posix::stream_descriptor(ex, s.out.release()));
  auto stop = std::make_shared<RunStop>(ex, child, lines);
  FinishOnExit finish_on_exit{*stop};

  std::shared_ptr<StopHandle> handle;
  if (control) {
    handle = std::make_shared<StopHandle>([stop] { stop->request(); });
    if (auto reg = control->set_kill_handle(handle); !reg) {
      // The run already registered goes on; this one's child must not.
      child->kill();
      co_await child->wait();
      co_return Failure{reg.error()};
    }
  }
  Registration registration(control, handle);

  auto tail = std::make_shared<StderrTail>();
  if (s.err) {
    asio::co_spawn(ex, read_stderr(app, event, LossyLines(asio::posix::stream_descriptor(ex, s.err.release())), tail),
                   asio::detached);
  } else {
    tail->mark_ended();
  }

  std::optional<nlohmann::json> kept;
  bool stopped = false;
  for (;;) {
    if (control && stop->requested()) {
      stopped = true;
      break;
    }
    LineRead r = co_await lines->next_line();
    if (control && stop->requested()) {
      stopped = true;
      break;
    }
    if (r.kind == LineRead::Kind::end) break;
    if (r.kind == LineRead::Kind::error) {
      if (co_await abandoned()) co_return Failure{kAbandoned};
      // The cancellable form reports it; the child is killed as the run ends.
      if (control) co_return Failure{"读取 stdout 失败: " + r.error.message()};
      break;
    }
    app.emit(event, r.text);
    if (auto rest = result_rest(r.text)) {
      if (auto v = parse_result_rest(*rest)) kept = std::move(v).value();
    }
  }
  stopped = stop->finish() || stopped;

  if (stopped) {
    co_await child->wait();
    registration.clear();
    co_return Failure{"已停止"};
  }
  registration.clear();

  auto status = co_await child->wait();
  if (!status) {
    if (co_await abandoned()) co_return Failure{kAbandoned};
    co_return Failure{"等待进程失败: " + status.error()};
  }
  if (status.value() == 0) {
    if (kept) co_return std::move(*kept);
    co_return Failure{module + " 无 RESULT 行"};
  }
  co_await tail->wait_for_end(kStderrDrain);
  co_return Failure{failure_detail(module, exit_code_of(status.value()), kept, tail->snapshot())};
}

}  // namespace

asio::awaitable<Outcome> run_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                       std::string event) {
  co_return co_await on_own_strand(
      stream(app, std::move(cwd), std::move(module), std::move(args), std::move(event), nullptr));
}

asio::awaitable<Outcome> run_module(AppHandle& app, std::string cwd, std::string module, ArgList args) {
  co_return co_await run_module_ev(app, std::move(cwd), std::move(module), std::move(args), "atom:log");
}

asio::awaitable<Outcome> run_atom(AppHandle& app, std::string cwd, std::string atom, ArgList args) {
  co_return co_await run_module(app, std::move(cwd), "atoms." + atom, std::move(args));
}

asio::awaitable<Outcome> run_cancellable_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                   KillControl& control, std::string event) {
  co_return co_await on_own_strand(
      stream(app, std::move(cwd), std::move(module), std::move(args), std::move(event), &control));
}

asio::awaitable<Outcome> run_cancellable_module(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                KillControl& control) {
  co_return co_await run_cancellable_module_ev(app, std::move(cwd), std::move(module), std::move(args), control,
                                               "atom:log");
}

}  // namespace wrenby::python
