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
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "python/check_cwd.hpp"
#include "python/child_process.hpp"
#include "python/command_line.hpp"
#include "python/exit_bound.hpp"
#include "python/failure_detail.hpp"
#include "python/interpreter.hpp"
#include "python/lossy_lines.hpp"
#include "python/pipe_backlog.hpp"
#include "python/python_command.hpp"
#include "python/result_line.hpp"
#include "python/run_strand.hpp"
#include "python/runner.hpp"
#include "python/stderr_tail.hpp"
#include "python/stopped.hpp"

namespace wrenby::python {
namespace {

using namespace asio::experimental::awaitable_operators;

// A child's output is read at most this often while it trickles in. Its
// lines reach the page once a frame (16 ms) anyway; reading each one as it
// is printed woke a worker, and the processor the child was waiting for,
// for every line of a run (seven a case), on a machine of two cores.
constexpr std::chrono::milliseconds kOutputPace{8};

// The stop of one run. A request kills the child's process group at once,
// from the stopping thread, and wakes the run wherever it waits: on output,
// on the child's exit, or on output that a left-behind process holds open.
class RunStop : public std::enable_shared_from_this<RunStop> {
 public:
  RunStop(const asio::any_io_executor& strand, std::weak_ptr<ChildProcess> child)
      : strand_(strand), child_(std::move(child)), wake_(strand, asio::steady_timer::time_point::max()) {}

  // Any thread.
  void request() {
    {
      std::lock_guard lock(mutex_);
      if (finished_ || requested_) return;
      requested_ = true;
    }
    if (auto child = child_.lock()) child->kill();
    asio::post(strand_, [self = weak_from_this()] {
      if (auto s = self.lock()) s->wake_.cancel();
    });
  }

  // On the run's strand. Returns once a stop has been requested, or when
  // cancelled.
  asio::awaitable<void> requested() {
    co_await asio::this_coro::throw_if_cancelled(false);
    if (was_requested()) co_return;
    asio::error_code ignored;
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  // The run has its outcome; later requests do nothing. True when a stop
  // came first.
  bool finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    return requested_;
  }

 private:
  bool was_requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  asio::any_io_executor strand_;
  std::weak_ptr<ChildProcess> child_;
  asio::steady_timer wake_;   // used on the run's strand only
  mutable std::mutex mutex_;  // guards the decision: requested_, finished_
  bool requested_ = false;
  bool finished_ = false;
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

// What ended the reading of standard output.
struct OutputEnd {
  enum class Kind { end, error, cancelled, caught_up };
  Kind kind = Kind::end;
  asio::error_code error;
};

// Emits every stdout line and keeps the last RESULT that parses, until the
// stream ends, fails, or the read is cancelled (a race lost); a cancelled
// read loses no part of a line, so a later call goes on where this one was.
// With `until`, also once that many bytes have been read and every whole
// line of them has gone out (caught_up).
asio::awaitable<OutputEnd> pump(LossyLines& lines, AppHandle& app, const std::string& event,
                                std::optional<nlohmann::json>& kept, std::optional<std::size_t> until = {}) {
  co_await asio::this_coro::throw_if_cancelled(false);
  for (;;) {
    if (co_await cancelled()) co_return OutputEnd{OutputEnd::Kind::cancelled, {}};
    if (until && lines.bytes_read() >= *until && !lines.holds_whole_line()) {
      co_return OutputEnd{OutputEnd::Kind::caught_up, {}};
    }
    LineRead r = co_await lines.next_line();
    if (r.kind == LineRead::Kind::end) co_return OutputEnd{};
    if (r.kind == LineRead::Kind::error) {
      if (r.error == asio::error::operation_aborted) co_return OutputEnd{OutputEnd::Kind::cancelled, {}};
      co_return OutputEnd{OutputEnd::Kind::error, r.error};
    }
    app.emit(event, r.text);
    if (auto rest = result_rest(r.text)) {
      if (auto v = parse_result_rest(*rest)) kept = std::move(v).value();
    }
  }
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
  LossyLines lines(asio::posix::stream_descriptor(ex, s.out.release()));
  lines.set_pace(kOutputPace);
  auto stop = std::make_shared<RunStop>(ex, child);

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
  // Registered until the child has exited and its output is read, so a stop
  // reaches the child however it treats its pipes.
  Registration registration(control, handle);

  auto tail = std::make_shared<StderrTail>();
  if (s.err) {
    asio::co_spawn(ex, read_stderr(app, event, LossyLines(asio::posix::stream_descriptor(ex, s.err.release())), tail),
                   asio::detached);
  } else {
    tail->mark_ended();
  }

  // Output until it ends, the child exits (its output may be held open by a
  // process it left behind), or a stop. Each race is named before it is
  // awaited: g++ 12 destroys temporaries of a co_await expression twice.
  std::optional<nlohmann::json> kept;
  bool ended_by_runner = false;
  auto reading = pump(lines, app, event, kept) || child->exited() || stop->requested();
  auto first = co_await std::move(reading);
  if (co_await abandoned()) co_return Failure{kAbandoned};

  if (first.index() == 0) {
    const OutputEnd end = std::get<0>(first);
    // The cancellable form reports it; the child is killed as the run ends.
    if (end.kind == OutputEnd::Kind::error && control) co_return Failure{"读取 stdout 失败: " + end.error.message()};
    if (control) {
      auto waiting = child->exited() || stop->requested();
      auto second = co_await std::move(waiting);
      if (co_await abandoned()) co_return Failure{kAbandoned};
      if (second.index() == 0 && !std::get<0>(second)) {
        co_return Failure{"等待进程失败: " + std::get<0>(second).error()};
      }
    } else {
      // Nobody can stop this run: a child that ended its output and runs on
      // gets the exit bound, then it and whatever it started are ended and
      // the run answers as if it had exited with success.
      auto waiting = child->exited() || sleep_for(exit_bound());
      auto second = co_await std::move(waiting);
      if (co_await abandoned()) co_return Failure{kAbandoned};
      if (second.index() == 0 && !std::get<0>(second)) {
        co_return Failure{"等待进程失败: " + std::get<0>(second).error()};
      }
      ended_by_runner = second.index() == 1;
      if (ended_by_runner) {
        child->kill();
        if (Status gone = co_await child->exited(); !gone) co_return Failure{"等待进程失败: " + gone.error()};
      }
    }
  } else if (first.index() == 1) {
    if (!std::get<1>(first)) co_return Failure{"等待进程失败: " + std::get<1>(first).error()};
    // The child is gone. What its pipe holds now is its own output, the
    // RESULT line among it: read to the last byte however busy the machine
    // is. Then what comes soon, while a process it left behind holds the pipe.
    const std::size_t owed = lines.bytes_read() + pipe_backlog(lines.native_handle());
    auto catching_up = pump(lines, app, event, kept, owed) || stop->requested();
    auto caught = co_await std::move(catching_up);
    if (co_await abandoned()) co_return Failure{kAbandoned};
    if (caught.index() == 0 && std::get<0>(caught).kind == OutputEnd::Kind::caught_up) {
      auto draining = pump(lines, app, event, kept) || sleep_for(kDrain) || stop->requested();
      co_await std::move(draining);
      if (co_await abandoned()) co_return Failure{kAbandoned};
    }
  }

  if (stop->finish()) {
    // Killed with its group by the request; any RESULT and stderr are dropped.
    co_await child->exited();
    child->reap();
    registration.clear();
    co_return Failure{std::string(kStopped)};
  }
  registration.clear();

  // What a child that exited by itself left running keeps running.
  auto status = child->reap();
  if (!status) co_return Failure{"等待进程失败: " + status.error()};
  if (ended_by_runner || status.value() == 0) {
    if (kept) co_return std::move(*kept);
    co_return Failure{module + " 无 RESULT 行"};
  }
  co_await tail->wait_for_end(kDrain);
  co_return Failure{failure_detail(module, exit_code_of(status.value()), kept, tail->snapshot())};
}

}  // namespace

asio::awaitable<Outcome> run_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                       std::string event) {
  const auto secrets = secret_values(args);
  Outcome out = co_await on_own_strand(
      stream(app, std::move(cwd), std::move(module), std::move(args), std::move(event), nullptr));
  if (!out) co_return Failure{without_secrets(out.error(), secrets)};
  co_return out;
}

asio::awaitable<Outcome> run_module(AppHandle& app, std::string cwd, std::string module, ArgList args) {
  co_return co_await run_module_ev(app, std::move(cwd), std::move(module), std::move(args), "atom:log");
}

asio::awaitable<Outcome> run_atom(AppHandle& app, std::string cwd, std::string atom, ArgList args) {
  co_return co_await run_module(app, std::move(cwd), "atoms." + atom, std::move(args));
}

asio::awaitable<Outcome> run_cancellable_module_ev(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                   KillControl& control, std::string event) {
  const auto secrets = secret_values(args);
  Outcome out = co_await on_own_strand(
      stream(app, std::move(cwd), std::move(module), std::move(args), std::move(event), &control));
  if (!out) co_return Failure{without_secrets(out.error(), secrets)};
  co_return out;
}

asio::awaitable<Outcome> run_cancellable_module(AppHandle& app, std::string cwd, std::string module, ArgList args,
                                                KillControl& control) {
  co_return co_await run_cancellable_module_ev(app, std::move(cwd), std::move(module), std::move(args), control,
                                               "atom:log");
}

}  // namespace wrenby::python
