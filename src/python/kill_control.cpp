/*
 * Lets one run at a time be stopped from outside. KillControl holds the handle weakly, so the
 * registering side must keep it alive. A kill takes the registration out under the lock and fires
 * the handle after releasing it; the handle runs its stop action at most once.
 */
#include "python/kill_control.hpp"

namespace wrenby::python {
namespace {

bool same_handle(const std::weak_ptr<StopHandle>& a, const std::shared_ptr<StopHandle>& b) {
  // Compares ownership, which still works once the weak handle has expired.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void StopHandle::fire() {
  std::function<void()> on_stop;
  {
    std::lock_guard lock(mutex_);
    if (fired_) return;
    fired_ = true;
    on_stop = std::move(on_stop_);
  }
  // Outside the lock: the stop action takes the run's own locks.
  if (on_stop) on_stop();
}

bool StopHandle::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

bool KillControl::is_running() const {
  std::lock_guard lock(mutex_);
  return registered_ && !handle_.expired();
}

Status KillControl::set_kill_handle(const std::shared_ptr<StopHandle>& handle) {
  std::lock_guard lock(mutex_);
  // A registration whose run has gone without clearing it holds nothing up.
  if (registered_ && !handle_.expired()) return Failure{kBusy};
  handle_ = handle;
  registered_ = true;
  return Done{};
}

Status KillControl::kill() {
  std::shared_ptr<StopHandle> handle;
  bool was_registered = false;
  {
    std::lock_guard lock(mutex_);
    was_registered = registered_;
    handle = handle_.lock();
    // Cleared even if the handle has expired, so a second kill finds nothing registered and
    // succeeds without firing.
    handle_.reset();
    registered_ = false;
  }
  if (!was_registered) return Done{};
  if (!handle) return Failure{"停止信号发送失败"};
  handle->fire();
  return Done{};
}

void KillControl::clear(const std::shared_ptr<StopHandle>& handle) {
  std::lock_guard lock(mutex_);
  // A late clear from an earlier run must not drop the registration of the run that followed it.
  if (registered_ && same_handle(handle_, handle)) {
    handle_.reset();
    registered_ = false;
  }
}

}  // namespace wrenby::python
