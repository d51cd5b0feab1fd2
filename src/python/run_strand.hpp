// What the run forms share: each run lives on a strand of its own (its reads,
// its stop and its stderr reader never race), never throws, and can tell a
// run abandoned by its caller from one that failed.
#pragma once

#include <exception>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "lib/outcome.hpp"

namespace wrenby::python {

// The outcome of a run whose caller has abandoned it; nobody reads it.
inline constexpr const char* kAbandoned = "已取消";

// Inside a run. True once the caller has cancelled the run.
inline asio::awaitable<bool> abandoned() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// Runs `body` on a new strand of the caller's executor and gives its outcome;
// an escaping exception becomes a failure text.
inline asio::awaitable<Outcome> on_own_strand(asio::awaitable<Outcome> body) {
  auto ex = co_await asio::this_coro::executor;
  auto guarded = [](asio::awaitable<Outcome> inner) -> asio::awaitable<Outcome> {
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
