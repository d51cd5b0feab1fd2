// One thread of its own that runs jobs in the order they were posted, for
// work that must stay off the main thread and must not wait behind the
// children's work on the run time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace wrenby {

class JobThread {
 public:
  JobThread();
  // Runs what is still queued, then joins the thread.
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Any thread.
  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;  // guards jobs_ and stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

}  // namespace wrenby
