// What the run forms share: each run lives on a strand of its own (its reads,
// its stop and its stderr reader never race), never throws, and can tell a
// run abandoned by its caller from one that failed.
#pragma once

#include <chrono>
#include <exception>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "lib/outcome.hpp"

namespace wrenby::python {

// The outcome of a run whose caller has abandoned it; nobody reads it.
inline constexpr const char* kAbandoned = "已取消";

// How long a run goes on reading after its child has exited (a process the
// child left behind may hold the pipes open), and how long a failed run waits
// for its stderr reader, so a traceback's last line is not lost to a race.
inline constexpr std::chrono::milliseconds kDrain{200};

// Inside a run or one branch of it. True once the operation has been
// cancelled: by the caller, or because another branch of a race won.
inline asio::awaitable<bool> cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// Inside a run. True once the caller has cancelled the run.
inline asio::awaitable<bool> abandoned() { co_return co_await cancelled(); }

// Inside a run. Waits `d`, or less when cancelled; never throws.
inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// Runs `body` on a new strand of the caller's executor and gives its result;
// an escaping exception becomes a failure text.
template <class T>
asio::awaitable<Result<T>> on_own_strand(asio::awaitable<Result<T>> body) {
  auto ex = co_await asio::this_coro::executor;
  auto guarded = [](asio::awaitable<Result<T>> inner) -> asio::awaitable<Result<T>> {
    // A cancelled run finishes its own clean-up instead of throwing mid-way.
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
      co_return co_await std::move(inner);
    } catch (const std::exception& e) {
      co_return Failure{e.what()};
    }
  };
  co_return co_await asio::co_spawn(asio::make_strand(ex), guarded(std::move(body)), asio::use_awaitable);
}

}  // namespace wrenby::python
