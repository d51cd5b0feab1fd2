/*
 * Worker threads share one io_context, kept running while idle until destruction.
 */
#include "lib/runtime.hpp"

#include <algorithm>

namespace wrenby {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  // Without this, the joins would wait for all pending work.
  io_.stop();
  for (auto& t : threads_) t.join();
}

// An unknown count is 0, giving 4.
unsigned Runtime::default_threads() { return std::max(4u, std::thread::hardware_concurrency()); }

}  // namespace wrenby
