// The async run time: one io_context run by a few worker threads, apart from
// the GTK main thread. Tasks and child-process I/O run here.
#pragma once

#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace wrenby {

class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();  // stops the workers and joins them

  asio::io_context& io() { return io_; }

  // At least four workers: blocking file work of one task never holds up the rest.
  static unsigned default_threads();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace wrenby
