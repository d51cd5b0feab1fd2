// One answer, given once from any thread, waited for by any number of
// coroutines: several callers that want the same thing at the same moment
// share one piece of work. Its state and its timer live on a strand of their
// own.
#pragma once

#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace wrenby {

template <class T>
class SharedAnswer : public std::enable_shared_from_this<SharedAnswer<T>> {
 public:
  explicit SharedAnswer(const asio::any_io_executor& ex)
      : strand_(asio::make_strand(ex)), ready_(strand_, asio::steady_timer::time_point::max()) {}

  // Any thread, once. Every wait under way ends with `value`, and every later one answers it at once.
  void answer(T value) {
    asio::post(strand_, [self = this->shared_from_this(), value = std::move(value)]() mutable {
      self->value_ = std::move(value);
      self->answered_ = true;
      self->ready_.cancel();
    });
  }

  // Worker. The answer, once there is one.
  asio::awaitable<T> get() {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto waiting = asio::co_spawn(strand_, wait(this->shared_from_this()), asio::use_awaitable);
    co_return co_await std::move(waiting);
  }

 private:
  // On the strand.
  static asio::awaitable<T> wait(std::shared_ptr<SharedAnswer> self) {
    if (!self->answered_) {
      asio::error_code cancelled;
      co_await self->ready_.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    }
    co_return self->value_;
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer ready_;  // on the strand; never expires, cancelled by the answer
  T value_{};                 // on the strand
  bool answered_ = false;     // on the strand
};

}  // namespace wrenby
