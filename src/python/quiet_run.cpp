// The quiet form: the child's output is collected and nothing is emitted; the
// first RESULT line decides. A child that ends its output and not itself is
// ended after the exit bound.
#include <fcntl.h>

#include <limits>
#include <memory>
#include <string_view>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "lib/free_memory.hpp"
#include "lib/page_text.hpp"
#include "python/check_cwd.hpp"
#include "python/child_process.hpp"
#include "python/command_line.hpp"
#include "python/exit_bound.hpp"
#include "python/interpreter.hpp"
#include "python/pipe_backlog.hpp"
#include "python/python_command.hpp"
#include "python/result_line.hpp"
#include "python/run_strand.hpp"
#include "python/runner.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby::python {
namespace {

using namespace asio::experimental::awaitable_operators;

// A quiet child's standard output holds this much before the child waits
// for it to be read (the system's default is 64 KiB).
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kReadBytes = std::size_t{256} << 10;
constexpr std::size_t kLongOutputBytes = std::size_t{1} << 20;

// What one output stream gave so far; kept outside the reader so that a read
// cut short by a race loses nothing.
struct Collected {
  std::string text;
  bool ended = false;
  std::string error;  // a read error, which also ends the stream
};

// Reads the stream to its end, or (with `until`) until the text holds that many bytes.
asio::awaitable<void> collect(asio::posix::stream_descriptor& stream, Collected& into,
                              std::size_t until = std::numeric_limits<std::size_t>::max()) {
  co_await asio::this_coro::throw_if_cancelled(false);
  // As much as the pipe holds at a time: each read is a turn of the run
  // time, and a dashboard's answer is megabytes.
  // Left as it is until a read writes it: only what the pipe gave is touched.
  auto buf = std::make_unique_for_overwrite<char[]>(kReadBytes);
  while (!into.ended && into.text.size() < until && !co_await cancelled()) {
    asio::error_code ec;
    std::size_t n = co_await stream.async_read_some(asio::buffer(buf.get(), kReadBytes),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (into.text.size() < kLongOutputBytes && into.text.size() + n >= kLongOutputBytes) {
      // A long answer gets room for the longest the page takes at once,
      // which costs nothing until it is written, so it is never copied
      // again as it grows, and is written in huge pages.
      into.text.reserve(page_text::kMaxPageText);
      memory::prefer_huge_pages(into.text.data(), into.text.capacity());
    }
    into.text.append(buf.get(), n);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec == asio::error::eof) {
      into.ended = true;
    } else if (ec) {
      into.ended = true;
      into.error = ec.message();
    }
  }
}

// Reads standard output to its end, then gives the child the exit bound to
// exit: the branch that gives up on a child that closed its output and runs on.
// Here too each operation is named before it is awaited (g++ 12, see below).
asio::awaitable<void> output_then_bound(asio::posix::stream_descriptor& out, Collected& o) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto reading = collect(out, o);
  co_await std::move(reading);
  if (!o.ended) co_return;
  if (co_await cancelled()) co_return;
  auto bound = sleep_for(exit_bound());
  co_await std::move(bound);
}

// Reads standard error for as long as the race lasts: its end decides nothing.
asio::awaitable<void> errors_meanwhile(asio::posix::stream_descriptor& err, Collected& e) {
  co_await asio::this_coro::throw_if_cancelled(false);
  auto reading = collect(err, e);
  co_await std::move(reading);
  if (co_await cancelled()) co_return;
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  asio::error_code ignored;
  co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> collect_both(asio::posix::stream_descriptor& out, Collected& o,
                                   asio::posix::stream_descriptor& err, Collected& e) {
  auto both = collect(out, o) && collect(err, e);
  co_await std::move(both);
}

// The first result line of the output decides; a later one is never looked
// at. Only that line is repaired to UTF-8, and only when it needs it: a
// repair never moves a line's end nor touches its ASCII prefix. A valid line
// (a dashboard's is megabytes) is cut out of the output where it lies.
std::optional<std::string> first_result(std::string out) {
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t lf = out.find('\n', start);
    std::string_view line =
        std::string_view(out).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto rest = result_rest(line)) {
      if (!is_utf8(*rest)) return utf8_lossy(*rest);
      const std::size_t begin = static_cast<std::size_t>(rest->data() - out.data());
      out.resize(begin + rest->size());
      out.erase(0, begin);
      return out;
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return std::nullopt;
}

asio::awaitable<Result<std::string>> quiet(std::string cwd, std::string atom, ArgList args, int niceness) {
  if (auto ok = check_cwd(cwd); !ok) co_return Failure{ok.error()};
  auto interpreter = co_await resolve_python(cwd);
  if (!interpreter) co_return Failure{interpreter.error()};

  auto ex = co_await asio::this_coro::executor;
  auto start_failure = [&cwd](const std::string& why) {
    return Failure{"启动 python 失败: " + why + " (cwd=" + cwd + ")"};
  };
  SpawnRequest request = python_command(interpreter.value(), "atoms." + atom, args, cwd);
  // A quiet child reads or looks something up for a view: it yields to the
  // window, and to a run that prints its progress, whenever they want a
  // processor. On two cores, several of them start at once when a batch
  // opens, and they kept the page from drawing what had already come.
  request.niceness = niceness;
  auto spawned = spawn_process(request);
  if (!spawned) co_return start_failure(spawned.error());
  Spawned& s = spawned.value();
  // An abandoned quiet child runs to its end and is reaped in the background.
  auto child = std::make_shared<ChildProcess>(ex, s.pid, std::move(s.pidfd), true, ChildProcess::OnDrop::leave);
  // Best effort: past the user's share of pipe memory the size stays as it is.
  (void)fcntl(s.out.get(), F_SETPIPE_SZ, kPipeBytes);
  asio::posix::stream_descriptor out(ex, s.out.release());
  asio::posix::stream_descriptor err(ex, s.err.release());

  // The child's exit, or its standard output's end and then the exit bound;
  // standard error is read meanwhile. Each race is named before it is
  // awaited: g++ 12 destroys temporaries of a co_await expression twice.
  Collected o;
  Collected e;
  auto reading = child->exited() || output_then_bound(out, o) || errors_meanwhile(err, e);
  auto race = co_await std::move(reading);
  if (co_await abandoned()) {
    reap_in_background(ex, child);
    co_return Failure{kAbandoned};
  }
  const bool exited_first = race.index() == 0;
  if (exited_first) {
    if (Status exited = std::get<0>(race); !exited) co_return start_failure(exited.error());
    // What the pipes hold now is the child's own output, its RESULT line
    // among it: read to the last byte however busy the machine is. Then
    // what comes soon, while a process it left behind holds the pipes.
    const std::size_t owed_out = o.text.size() + pipe_backlog(out.native_handle());
    const std::size_t owed_err = e.text.size() + pipe_backlog(err.native_handle());
    auto catching_up = collect(out, o, owed_out) && collect(err, e, owed_err);
    co_await std::move(catching_up);
    if (co_await abandoned()) {
      reap_in_background(ex, child);
      co_return Failure{kAbandoned};
    }
    auto draining = collect_both(out, o, err, e) || sleep_for(kDrain);
    co_await std::move(draining);
    if (co_await abandoned()) {
      reap_in_background(ex, child);
      co_return Failure{kAbandoned};
    }
  } else {
    // Its output is over and it runs on: it and whatever it started end
    // here, and the run answers as if it had exited with success.
    child->kill();
    if (Status gone = co_await child->exited(); !gone) co_return start_failure(gone.error());
  }
  // A child that exited by itself leaves what it started running.
  auto reaped = child->reap();
  if (!reaped) co_return start_failure(reaped.error());
  const int status = exited_first ? reaped.value() : 0;
  if (!o.error.empty() || !e.error.empty()) co_return start_failure(!o.error.empty() ? o.error : e.error);

  if (auto first = first_result(std::move(o.text))) co_return std::move(*first);
  if (status == 0) co_return Failure{atom + " 无 RESULT 行"};
  co_return Failure{"cwd=" + cwd + "\nPYTHONPATH=" + cwd + "\n" + utf8_lossy(e.text)};
}

}  // namespace

asio::awaitable<Outcome> run_atom_quiet(std::string cwd, std::string atom, ArgList args) {
  const auto secrets = secret_values(args);
  auto text = co_await on_own_strand(quiet(std::move(cwd), std::move(atom), std::move(args), kQuietNiceness));
  if (!text) co_return Failure{without_secrets(text.error(), secrets)};
  Outcome value = read_result_rest(text.value());
  if (!value) co_return Failure{without_secrets(value.error(), secrets)};
  co_return value;
}

asio::awaitable<Result<std::string>> run_atom_quiet_text(std::string cwd, std::string atom, ArgList args,
                                                         int niceness) {
  const auto secrets = secret_values(args);
  auto text = co_await on_own_strand(quiet(std::move(cwd), std::move(atom), std::move(args), niceness));
  if (!text) co_return Failure{without_secrets(text.error(), secrets)};
  co_return text;
}

}  // namespace wrenby::python
