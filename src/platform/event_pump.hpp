// Back-end events to the page, in order, from any thread: queued under one
// lock and delivered on the main thread in batches (one script call per batch).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace wrenby::platform {

class EventPump {
 public:
  explicit EventPump(WebKitWebView* view) : view_(view) {}

  // Any thread.
  void emit(const std::string& event, const std::string& payload);

 private:
  void drain();  // main thread

  WebKitWebView* view_;  // owned by the window, which outlives the pump
  std::mutex mutex_;     // guards queue_ and scheduled_
  std::vector<std::pair<std::string, std::string>> queue_;
  bool scheduled_ = false;
};

}  // namespace wrenby::platform
