// Runs coroutines of the back end to completion from a test, on a small pool
// of worker threads like the application's own.
#pragma once

#include <future>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace wrenby::testing {

class TestRuntime {
 public:
  explicit TestRuntime(unsigned threads = 4) : work_(asio::make_work_guard(io_)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~TestRuntime() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  asio::io_context& io() { return io_; }

  // Starts a coroutine; the future gives its value.
  template <class T>
  std::future<T> spawn(asio::awaitable<T> a) {
    return asio::co_spawn(io_, std::move(a), asio::use_future);
  }

  template <class T>
  T block_on(asio::awaitable<T> a) {
    return spawn(std::move(a)).get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace wrenby::testing
