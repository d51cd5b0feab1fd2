// The back-end events on their way to the page, and the work queued behind
// them, in the order they came from any thread. Each event's text is written
// by the thread that emits it, into the script of the batch under way (up to
// a few thousand events and a piece's size, lib/page_parts.hpp) or into the
// parts of a long one, so that the one who takes them only hands finished
// scripts on. Everything queued is taken at once: lines that pile up between
// two takes reach the page as one batch.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace wrenby {

class EventBatches {
 public:
  // What the taker is asked to do after an addition.
  enum class Ask {
    kNothing,  // a take already asked for comes soon enough
    kPaced,    // take at the pump's pace: events wait, nothing waits on them
    kNow,      // take at once: work waits behind the events
  };

  // One thing to do, in order: hand a script to the page, or run work.
  struct Step {
    std::string script;          // empty for work
    std::function<void()> then;  // empty for a script
  };

  // Any thread.
  Ask emit(const std::string& event, const std::string& payload);

  // Any thread. `then` runs after every event emitted before it was handed on.
  Ask after(std::function<void()> then);

  // Any thread. Everything queued, in order; the batch under way is closed.
  std::vector<Step> take();

 private:
  // A batch still open to more events, a part of a long one (sealed), or
  // the work queued behind the events before it (sealed, no text).
  struct Queued {
    std::string text;
    std::size_t events = 0;
    bool sealed = false;
    std::function<void()> then;
  };

  std::mutex mutex_;  // guards queued_ and asked_
  std::deque<Queued> queued_;
  Ask asked_ = Ask::kNothing;  // the most urgent take asked for since the last
};

}  // namespace wrenby
