// A started child: its exit is awaited through its pidfd without blocking a
// worker, and it can be killed from any thread until it has been reaped. The
// exit is seen without reaping, so until the run reaps it the child's pid,
// and with it the id of the process group it leads, cannot be handed to
// another process: a kill never hits a stranger.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "lib/outcome.hpp"
#include "python/child_registry.hpp"
#include "python/spawn.hpp"

namespace wrenby::python {

class ChildProcess {
 public:
  enum class OnDrop {
    kill,   // destroyed before it was reaped: SIGKILL (to the group) and reap
    leave,  // destroyed before it was reaped: it runs on, unless the app is ending
  };

  // Joins `registry` until it is reaped or destroyed.
  ChildProcess(const asio::any_io_executor& ex, pid_t pid, UniqueFd pidfd, bool group_leader, OnDrop on_drop,
               ChildRegistry& registry = child_registry());
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Any thread. SIGKILL to the child's whole process group when it leads one
  // (processes it left behind included, even after its own exit), else to
  // the child; does nothing once the child has been reaped.
  void kill();

  // On the executor given at construction. Returns once the child has
  // exited, without reaping it. Ends early, with a failure, when cancelled.
  asio::awaitable<Status> exited();

  // Any thread, once exited() has returned: reaps; the raw wait status.
  Result<int> reap();

  // exited(), then reap(). Only one wait at a time.
  asio::awaitable<Result<int>> wait();

  // Any thread, for the app's end: reaps the child, which has been killed,
  // waiting until `deadline` at most. True once it has been reaped.
  bool reap_by(std::chrono::steady_clock::time_point deadline);

  // Any thread. True once the child has been reaped.
  bool reaped() const;

 private:
  pid_t pid_;
  bool group_leader_;
  OnDrop on_drop_;
  ChildRegistry& registry_;
  asio::posix::stream_descriptor pidfd_;
  mutable std::mutex mutex_;  // guards the reap: reaped_, status_
  bool reaped_ = false;
  int status_ = 0;
};

// On `ex`. Awaits and reaps `child` in the background, for a run that leaves
// its child running.
void reap_in_background(const asio::any_io_executor& ex, std::shared_ptr<ChildProcess> child);

// The exit code of a raw wait status, or -1 when the child ended by a signal.
int exit_code_of(int status);

}  // namespace wrenby::python
