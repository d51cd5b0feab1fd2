#include "platform/event_pump.hpp"

#include "platform/bridge_script.hpp"
#include "platform/ui_thread.hpp"

namespace wrenby::platform {
namespace {

// The pace of deliveries while lines keep coming. A timer rather than the
// view's frame clock: the clock stops while the window is hidden, and a run
// goes on in the background with its lines still reaching the page. Every
// delivery is a message to the web process and a turn of the page's code;
// what the page draws of a stream it draws four times a second at most (the
// progress line) or once (the console), so ten deliveries a second lose
// nothing of it, where one a frame cost both processes sixty such turns.
constexpr gint64 kPaceMicros = 100'000;

}  // namespace

std::shared_ptr<EventPump> EventPump::create(WebKitWebView* view) {
  return std::shared_ptr<EventPump>(new EventPump(view));
}

void EventPump::emit(const std::string& event, const std::string& payload) { ask(batches_.emit(event, payload)); }

void EventPump::after_events(std::function<void()> then) { ask(batches_.after(std::move(then))); }

void EventPump::ask(EventBatches::Ask ask) {
  if (ask == EventBatches::Ask::kNothing) return;
  const bool now = ask == EventBatches::Ask::kNow;
  post_to_ui([weak = weak_from_this(), now] {
    auto pump = weak.lock();
    if (!pump) return;
    if (now) {
      pump->deliver();
    } else {
      pump->at_pace();
    }
  });
}

void EventPump::close() { view_ = nullptr; }

// No timer runs while nothing is queued; a line after a quiet spell goes at
// once, and the lines behind it wait for the rest of its pace.
void EventPump::at_pace() {
  if (pace_timer_ != 0) return;
  const gint64 wait = delivered_at_ + kPaceMicros - g_get_monotonic_time();
  if (wait <= 0) return deliver();
  pace_timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000),
      [](gpointer data) -> gboolean {
        if (auto pump = static_cast<std::weak_ptr<EventPump>*>(data)->lock()) {
          pump->pace_timer_ = 0;
          pump->deliver();
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<EventPump>(weak_from_this()),
      [](gpointer data) { delete static_cast<std::weak_ptr<EventPump>*>(data); });
}

void EventPump::deliver() {
  // Whatever is queued goes now: the pace timer has nothing left to do.
  if (pace_timer_ != 0) {
    g_source_remove(pace_timer_);
    pace_timer_ = 0;
  }
  for (EventBatches::Step& step : batches_.take()) {
    if (step.then) {
      step.then();
      continue;
    }
    delivered_at_ = g_get_monotonic_time();
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, step.script.data(), static_cast<gssize>(step.script.size()),
                                          kBridgeWorld, "app://localhost/wrenby-events", nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace wrenby::platform
