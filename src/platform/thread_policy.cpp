#include "platform/thread_policy.hpp"

#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>

namespace wrenby::platform {
namespace {

// The numbers that name the entries of a /proc folder (tasks, processes).
std::vector<pid_t> numbered_entries(const std::string& folder) {
  std::vector<pid_t> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long n = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') found.push_back(static_cast<pid_t>(n));
  }
  closedir(dir);
  return found;
}

bool timeshare(pid_t tid) {
  // The reset-on-fork flag comes back with the policy; a thread without
  // privilege may not clear it, so it stays as it is.
  const int policy = sched_getscheduler(tid);
  if (policy < 0) return false;  // the thread has ended meanwhile
  const int reset_on_fork = policy & SCHED_RESET_ON_FORK;
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base != SCHED_RR && base != SCHED_FIFO) return false;
  sched_param param{};
  param.sched_priority = 0;
  return sched_setscheduler(tid, SCHED_OTHER | reset_on_fork, &param) == 0;
}

int timeshare_process(pid_t pid) {
  int moved = 0;
  for (pid_t tid : numbered_entries("/proc/" + std::to_string(pid) + "/task")) moved += timeshare(tid) ? 1 : 0;
  return moved;
}

}  // namespace

int timeshare_realtime_threads() {
  const std::string tasks = "/proc/self/task/";
  int moved = 0;
  for (pid_t tid : numbered_entries(tasks)) {
    moved += timeshare(tid) ? 1 : 0;
    // Each thread lists the children it started.
    std::ifstream children(tasks + std::to_string(tid) + "/children");
    for (pid_t child = 0; children >> child;) moved += timeshare_process(child);
  }
  return moved;
}

void timeshare_realtime_threads_now_and_then() {
  static gint64 last = 0;
  const gint64 now = g_get_monotonic_time();
  if (last != 0 && now - last < G_USEC_PER_SEC) return;
  last = now;
  timeshare_realtime_threads();
}

}  // namespace wrenby::platform
