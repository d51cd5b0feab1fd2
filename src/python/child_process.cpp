#include "python/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace wrenby::python {
namespace {

// Blocks until `pid` can be reaped; the raw status, or -1 with errno.
int reap_blocking(pid_t pid, int& status) {
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r;
}

}  // namespace

ChildProcess::ChildProcess(const asio::any_io_executor& ex, pid_t pid, UniqueFd pidfd, bool group_leader,
                           OnDrop on_drop, ChildRegistry& registry)
    : pid_(pid), group_leader_(group_leader), on_drop_(on_drop), registry_(registry), pidfd_(ex, pidfd.release()) {
  registry_.add(*this);
}

ChildProcess::~ChildProcess() {
  registry_.remove(*this);
  std::lock_guard lock(mutex_);
  if (reaped_ || (on_drop_ == OnDrop::leave && !registry_.ending())) return;
  ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
  // A SIGKILLed child is gone at once; the reap only collects its status.
  reap_blocking(pid_, status_);
  reaped_ = true;
}

void ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (!reaped_) ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
}

asio::awaitable<Status> ChildProcess::exited() {
  co_await asio::this_coro::throw_if_cancelled(false);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (reaped_) co_return Done{};
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (info.si_pid == pid_) co_return Done{};
      } else if (errno != EINTR) {
        co_return Failure{std::system_category().message(errno)};
      }
    }
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return Failure{"cancelled"};
    // The pidfd turns readable when the child has exited, and stays so.
    asio::error_code ec;
    co_await pidfd_.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Failure{ec.message()};
  }
}

Result<int> ChildProcess::reap() {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return status_;
    if (reap_blocking(pid_, status_) < 0) return Failure{std::system_category().message(errno)};
    reaped_ = true;
  }
  // Outside the lock (the registry takes its own first): what the child left
  // in its group is ended with the app.
  if (group_leader_) registry_.left_running(pid_);
  return status_;
}

bool ChildProcess::reap_by(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  while (!reaped_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (r < 0 && errno != EINTR) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The pidfd turns readable once the child has exited.
    pollfd ready{pidfd_.native_handle(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
  }
  return true;
}

bool ChildProcess::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

asio::awaitable<Result<int>> ChildProcess::wait() {
  Status done = co_await exited();
  if (!done) co_return Failure{done.error()};
  co_return reap();
}

void reap_in_background(const asio::any_io_executor& ex, std::shared_ptr<ChildProcess> child) {
  asio::co_spawn(
      ex, [child]() -> asio::awaitable<void> { co_await child->wait(); }, asio::detached);
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace wrenby::python
