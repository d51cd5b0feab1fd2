// The last standard-error lines of a streaming run, shared by the run and its
// standard-error reader. The failure text of a non-zero exit is built from it.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

namespace wrenby::python {

class StderrTail {
 public:
  static constexpr std::size_t kKeep = 20;

  // Any thread. Appends a line, dropping the oldest beyond kKeep.
  void push(std::string line);

  // Any thread. What the tail holds now, oldest first.
  std::vector<std::string> snapshot() const;

  // Any thread. The reader has reached the end of the stream (or an error).
  void mark_ended();

  // On the run's executor. Returns once the reader has ended or `limit` has
  // passed, so a traceback's last line is not lost to a race with the exit.
  asio::awaitable<void> wait_for_end(std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;  // guards the reader's record: lines_, ended_, waiter_
  std::deque<std::string> lines_;
  bool ended_ = false;
  asio::steady_timer* waiter_ = nullptr;
};

}  // namespace wrenby::python
