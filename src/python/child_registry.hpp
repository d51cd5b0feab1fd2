// Every child process the app has started and not yet reaped, and the
// process groups that children which exited by themselves left running, so
// that the app's end takes them all along: when the app ends, no child, no
// process of a child's group and no port one of them served is left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <set>

namespace wrenby::python {

class ChildProcess;

class ChildRegistry {
 public:
  // How long end_all waits for the children it killed to be reaped; one that
  // cannot be (stuck in the kernel) is left to the system.
  static constexpr std::chrono::milliseconds kReapBound{5000};

  // Any thread. Adds a started child; once end_all has run, the child is
  // ended at once instead (a run that starts while the app ends).
  void add(ChildProcess& child);

  // Any thread, from the child's destructor.
  void remove(ChildProcess& child);

  // Any thread, after a child that led `group` has been reaped: the
  // processes it left in its group run on until the app ends.
  void left_running(pid_t group);

  // Any thread. True once end_all has begun.
  bool ending() const;

  // Any thread, once. Kills the process group of every registered child (or
  // the child, when it leads none) and reaps it, then kills the groups left
  // running. Children registered later are ended as they come.
  void end_all();

  // Any thread. How many children are registered and not yet reaped.
  std::size_t live() const;

 private:
  mutable std::mutex mutex_;  // guards children_, groups_ and ending_
  std::set<ChildProcess*> children_;
  std::set<pid_t> groups_;
  bool ending_ = false;
};

// The application's registry, which every child joins unless its maker
// names another (tests do).
ChildRegistry& child_registry();

// Kills the processes left in `group` after its leader was reaped, unless the
// leader's pid has been given to another process since: then the group is
// empty or a stranger's. True when a kill was sent.
bool end_left_group(pid_t group);

}  // namespace wrenby::python
