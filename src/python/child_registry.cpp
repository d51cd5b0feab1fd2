#include "python/child_registry.hpp"

#include <signal.h>

#include <cerrno>
#include <vector>

#include "python/child_process.hpp"

namespace wrenby::python {
namespace {

bool pid_in_use(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool group_has_members(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace

bool end_left_group(pid_t group) {
  // While a process is in the group its id cannot be handed out as a pid,
  // so a live process under the leader's pid means the group emptied first.
  if (pid_in_use(group)) return false;
  return ::kill(-group, SIGKILL) == 0;
}

void ChildRegistry::add(ChildProcess& child) {
  std::lock_guard lock(mutex_);
  children_.insert(&child);
  if (ending_) child.kill();
}

void ChildRegistry::remove(ChildProcess& child) {
  std::lock_guard lock(mutex_);
  children_.erase(&child);
}

void ChildRegistry::left_running(pid_t group) {
  std::lock_guard lock(mutex_);
  if (ending_) {
    end_left_group(group);
    return;
  }
  // Groups that have emptied since (or whose id went to a stranger) go.
  std::erase_if(groups_, [](pid_t g) { return pid_in_use(g) || !group_has_members(g); });
  if (group_has_members(group)) groups_.insert(group);
}

bool ChildRegistry::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

void ChildRegistry::end_all() {
  std::lock_guard lock(mutex_);
  ending_ = true;
  // All are killed first, so they die together; then each is reaped.
  for (ChildProcess* child : children_) child->kill();
  const auto deadline = std::chrono::steady_clock::now() + kReapBound;
  for (ChildProcess* child : children_) child->reap_by(deadline);
  for (pid_t group : groups_) end_left_group(group);
  groups_.clear();
}

std::size_t ChildRegistry::live() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (ChildProcess* child : children_) n += child->reaped() ? 0 : 1;
  return n;
}

ChildRegistry& child_registry() {
  static ChildRegistry registry;
  return registry;
}

}  // namespace wrenby::python
