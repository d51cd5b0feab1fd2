// Back-end events to the page, in order, from any thread, at most one batch
// every 100 ms while they keep coming: the lines emitted between two
// deliveries reach the page together (lib/event_batches.hpp). A call's reply
// queues behind the events emitted before it and takes them along at once,
// so a run's lines reach the page before the run's reply however long they
// are, and a run's end or a stop never waits for the pace.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "lib/event_batches.hpp"

namespace wrenby::platform {

class EventPump : public std::enable_shared_from_this<EventPump> {
 public:
  // Main thread. The pump is shared: an emit may still be under way on a
  // worker when the window goes.
  static std::shared_ptr<EventPump> create(WebKitWebView* view);

  // Any thread.
  void emit(const std::string& event, const std::string& payload);

  // Any thread. Runs `then` on the main thread once every event emitted
  // before this call has been handed to the page, even after close().
  void after_events(std::function<void()> then);

  // Main thread. The view is going: nothing more reaches it.
  void close();

 private:
  explicit EventPump(WebKitWebView* view) : view_(view) {}
  void ask(EventBatches::Ask ask);  // any thread
  void at_pace();                   // main thread
  void deliver();                   // main thread

  EventBatches batches_;
  WebKitWebView* view_;      // main thread only; null once closed
  guint pace_timer_ = 0;     // main thread only; 0 when none is running
  gint64 delivered_at_ = 0;  // main thread only; monotonic µs of the last delivery
};

}  // namespace wrenby::platform
