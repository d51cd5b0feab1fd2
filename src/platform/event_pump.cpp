#include "platform/event_pump.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/page_parts.hpp"
#include "lib/page_text.hpp"
#include "platform/bridge_script.hpp"
#include "platform/ui_thread.hpp"

namespace wrenby::platform {
namespace {

// Keeps one script call small enough that neither the window nor the page
// is held long by one delivery.
constexpr std::size_t kBatchEvents = 2000;
constexpr std::size_t kBatchBytes = page_parts::kPieceBytes;

// Payloads travel as JSON data; the page never evaluates them.
constexpr std::string_view kOpen = "window.__wrenbyDeliver && window.__wrenbyDeliver([";
constexpr std::string_view kClose = "]);";

}  // namespace

std::shared_ptr<EventPump> EventPump::create(WebKitWebView* view) {
  return std::shared_ptr<EventPump>(new EventPump(view));
}

void EventPump::emit(const std::string& event, const std::string& payload) {
  std::string element = page_text::event(event, payload);
  // An event too long for one script goes in parts, then a script that delivers it.
  std::vector<std::string> parts;
  if (element.size() > page_parts::kPieceBytes) {
    const std::uint64_t token = page_parts::next_token();
    parts = page_parts::scripts("[" + element + "]", token);
    parts.push_back(page_parts::deliver_events(token));
  }
  queue([&](std::deque<Script>& scripts) {
    if (!parts.empty()) {
      for (std::string& part : parts) scripts.push_back(Script{std::move(part), 1, true, {}});
    } else if (scripts.empty() || scripts.back().sealed || scripts.back().events >= kBatchEvents ||
               scripts.back().text.size() + element.size() > kBatchBytes) {
      scripts.push_back(Script{std::string(kOpen) + element, 1, false, {}});
    } else {
      scripts.back().text += ',';
      scripts.back().text += element;
      scripts.back().events += 1;
    }
  });
}

void EventPump::after_events(std::function<void()> then) {
  queue([&](std::deque<Script>& scripts) { scripts.push_back(Script{{}, 0, true, std::move(then)}); });
}

void EventPump::queue(std::function<void(std::deque<Script>&)> add) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    add(scripts_);
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) schedule_delivery();
}

void EventPump::schedule_delivery() {
  post_to_ui([weak = weak_from_this()] {
    if (auto pump = weak.lock()) pump->deliver();
  });
}

void EventPump::close() { view_ = nullptr; }

// One script per turn of the main loop: a burst of output becomes many
// short deliveries, with the window's own work between them.
void EventPump::deliver() {
  Script script;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    if (scripts_.empty()) {
      scheduled_ = false;
      return;
    }
    script = std::move(scripts_.front());
    scripts_.pop_front();
    more = !scripts_.empty();
    scheduled_ = more;
  }
  if (more) schedule_delivery();
  if (script.then) return script.then();
  if (!view_) return;
  if (!script.sealed) script.text += kClose;
  webkit_web_view_evaluate_javascript(view_, script.text.data(), static_cast<gssize>(script.text.size()), kBridgeWorld,
                                      "app://localhost/wrenby-events", nullptr, nullptr, nullptr);
}

}  // namespace wrenby::platform
