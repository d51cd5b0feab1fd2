// Back-end events to the page, in order, from any thread. Each event's text
// is written by the thread that emits it, into the script of the batch under
// way (up to a few thousand events and a piece's size, lib/page_parts.hpp),
// or into the parts of a long one; the main thread only hands finished
// scripts to the page, one per turn of its loop. A call's reply queues behind
// the events emitted before it, so a run's lines reach the page before the
// run's reply however long they are.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <webkit2/webkit2.h>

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
  void schedule_delivery();  // any thread
  void deliver();            // main thread

  // A batch still open to more events, a part of a long one (sealed), or
  // the work queued behind the events before it (sealed, no text).
  struct Script {
    std::string text;
    std::size_t events = 0;
    bool sealed = false;
    std::function<void()> then;
  };

  // Any thread. `add` puts scripts at the end of the queue, under the lock;
  // then a delivery is asked for unless one is on its way.
  void queue(std::function<void(std::deque<Script>&)> add);

  WebKitWebView* view_;  // main thread only; null once closed
  std::mutex mutex_;     // guards scripts_ and scheduled_
  std::deque<Script> scripts_;
  bool scheduled_ = false;
};

}  // namespace wrenby::platform
