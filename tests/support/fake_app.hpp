// An AppHandle for tests: records events, window requests, notices and the
// files handed to the opener, and lets a test wait for a condition on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"

namespace wrenby::testing {

struct Event {
  std::string name;
  std::string payload;
};

struct Notice {
  std::string title;
  std::string body;
};

class FakeApp : public AppHandle {
 public:
  void emit(const std::string& event, const std::string& payload) override;
  void hide_main_window() override;
  void show_main_window() override;
  void notify(const std::string& title, const std::string& body) override;
  // Records the path and answers with the result set below (success unless set).
  void open_file(const std::string& path, std::function<void(Status)> done) override;

  std::vector<Event> events() const;
  std::vector<std::string> payloads(const std::string& event) const;
  std::vector<Notice> notices() const;
  int hides() const;
  int shows() const;
  std::vector<std::string> opened() const;
  void set_open_result(Status result);

  // Waits until `pred` holds for the recorded events, or the deadline passes.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<Notice> notices_;
  std::vector<std::string> opened_;
  Status open_result_ = Done{};
  int hides_ = 0;
  int shows_ = 0;
};

}  // namespace wrenby::testing
