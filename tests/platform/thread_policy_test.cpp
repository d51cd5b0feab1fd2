// Threads under a real-time policy, in this process and in the processes it
// started, go back to time sharing; the others keep the policy they were
// given.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_policy.hpp"

namespace {

using wrenby::platform::timeshare_realtime_threads;

// A thread that waits until the test lets it go, with its kernel id known.
class Parked {
 public:
  Parked()
      : thread_([this] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          std::unique_lock lock(mutex_);
          ready_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~Parked() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  pid_t tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool released_ = false;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

int policy_of(pid_t tid) { return sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK; }

TEST(ThreadPolicyTest, RealTimeThreadsGoBackToTimeSharingAndOthersKeepTheirs) {
  struct Case {
    const char* name;
    int given;  // with the reset-on-fork flag, as WebKit asks for it
    int priority;
    int after;
  };
  const Case cases[] = {
      {"round robin, as WebKit raises its threads", SCHED_RR | SCHED_RESET_ON_FORK, 5, SCHED_OTHER},
      {"first in, first out", SCHED_FIFO, 1, SCHED_OTHER},
      {"batch, as the app's own disk thread runs", SCHED_BATCH, 0, SCHED_BATCH},
      {"idle", SCHED_IDLE, 0, SCHED_IDLE},
      {"time sharing", SCHED_OTHER, 0, SCHED_OTHER},
  };
  std::vector<std::unique_ptr<Parked>> threads;
  // A child process stands for a web process of WebKit's.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) pause();
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{child};
  sched_param child_param{};
  child_param.sched_priority = 5;
  if (sched_setscheduler(child, SCHED_RR, &child_param) != 0) {
    GTEST_SKIP() << "this process may not raise its child to real time: " << strerror(errno);
  }
  int raised = 1;
  for (const Case& c : cases) {
    threads.push_back(std::make_unique<Parked>());
    sched_param param{};
    param.sched_priority = c.priority;
    if (sched_setscheduler(threads.back()->tid(), c.given, &param) != 0) {
      GTEST_SKIP() << "this process may not set " << c.name << ": " << strerror(errno);
    }
    if (c.after != (c.given & ~SCHED_RESET_ON_FORK)) ++raised;
  }

  // WebKit's own threads, left by the web views of other tests in this
  // process, count too.
  EXPECT_GE(timeshare_realtime_threads(), raised);
  for (std::size_t i = 0; i < threads.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(policy_of(threads[i]->tid()), cases[i].after);
    sched_param param{};
    ASSERT_EQ(sched_getparam(threads[i]->tid(), &param), 0);
    EXPECT_EQ(param.sched_priority, 0);
  }
  EXPECT_EQ(policy_of(child), SCHED_OTHER) << "the child process";
  // The flag WebKit set stays: a thread without privilege may not clear it.
  EXPECT_NE(sched_getscheduler(threads[0]->tid()) & SCHED_RESET_ON_FORK, 0);
  EXPECT_EQ(timeshare_realtime_threads(), 0) << "nothing is left to move";
}

}  // namespace
