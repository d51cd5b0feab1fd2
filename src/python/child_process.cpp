#include "python/child_process.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace wrenby::python {

ChildProcess::ChildProcess(const asio::any_io_executor& ex, pid_t pid, UniqueFd pidfd, bool group_leader,
                           OnDrop on_drop)
    : pid_(pid), group_leader_(group_leader), on_drop_(on_drop), pidfd_(ex, pidfd.release()) {}

ChildProcess::~ChildProcess() {
  std::lock_guard lock(mutex_);
  if (reaped_ || on_drop_ == OnDrop::leave) return;
  ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
  // A SIGKILLed child is gone at once; the reap only collects its status.
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
}

asio::awaitable<Result<int>> ChildProcess::wait() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        co_return status;
      }
      if (r < 0 && errno != EINTR) co_return Failure{std::system_category().message(errno)};
    }
    // The pidfd turns readable when the child has exited.
    asio::error_code ec;
    co_await pidfd_.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Failure{ec.message()};
  }
}

void reap_in_background(const asio::any_io_executor& ex, std::shared_ptr<ChildProcess> child) {
  asio::co_spawn(
      ex, [child]() -> asio::awaitable<void> { co_await child->wait(); }, asio::detached);
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace wrenby::python
