/*
 * Keeps what the application is asked to do in lists and counters behind one mutex, so worker
 * threads can record while a test thread reads. Each recording method makes its change under the
 * lock and wakes the waiters after releasing it. The readers return copies, which stay valid while
 * recording goes on.
 */
#include "support/fake_app.hpp"

namespace wrenby::testing {

void FakeApp::emit(const std::string& event, const std::string& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
  }
  changed_.notify_all();
}

void FakeApp::hide_main_window() {
  {
    std::lock_guard lock(mutex_);
    ++hides_;
  }
  changed_.notify_all();
}

void FakeApp::show_main_window() {
  {
    std::lock_guard lock(mutex_);
    ++shows_;
  }
  changed_.notify_all();
}

void FakeApp::notify(const std::string& title, const std::string& body) {
  {
    std::lock_guard lock(mutex_);
    notices_.push_back({title, body});
  }
  changed_.notify_all();
}

void FakeApp::open_file(const std::string& path, std::function<void(Status)> done) {
  Status result;
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
    // Copied under the lock so that `done` can run after it is released. A callback that calls
    // back into this object would otherwise lock the mutex twice.
    result = open_result_;
  }
  changed_.notify_all();
  done(std::move(result));
}

std::vector<std::string> FakeApp::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeApp::set_open_result(Status result) {
  std::lock_guard lock(mutex_);
  open_result_ = std::move(result);
}

std::vector<Event> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeApp::payloads(const std::string& event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    if (e.name == event) out.push_back(e.payload);
  }
  return out;
}

std::vector<Notice> FakeApp::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

int FakeApp::hides() const {
  std::lock_guard lock(mutex_);
  return hides_;
}

int FakeApp::shows() const {
  std::lock_guard lock(mutex_);
  return shows_;
}

bool FakeApp::wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                       std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  // `pred` is checked first and again after each wake-up, with the mutex held, so it must not call
  // methods such as events(). At the deadline its last answer is returned.
  return changed_.wait_for(lock, deadline, [&] { return pred(events_); });
}

}  // namespace wrenby::testing
