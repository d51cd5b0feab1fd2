#include "python/stderr_tail.hpp"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace wrenby::python {

void StderrTail::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() == kKeep) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> StderrTail::snapshot() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void StderrTail::mark_ended() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  // Moving the expiry also covers a wait that is registered but not yet begun.
  if (waiter_) waiter_->expires_at(asio::steady_timer::time_point::min());
}

asio::awaitable<void> StderrTail::wait_for_end(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  {
    std::lock_guard lock(mutex_);
    if (ended_) co_return;
    waiter_ = &timer;
  }
  // Unregisters the timer on every way out, also when the run is dropped.
  struct Unregister {
    StderrTail* tail;
    ~Unregister() {
      std::lock_guard lock(tail->mutex_);
      tail->waiter_ = nullptr;
    }
  } unregister{this};
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace wrenby::python
