#include "platform/event_pump.hpp"

#include <nlohmann/json.hpp>

#include "lib/json_text.hpp"
#include "platform/bridge_script.hpp"
#include "platform/ui_thread.hpp"

namespace wrenby::platform {
namespace {

// Keeps one script call small enough that the page stays responsive.
constexpr std::size_t kBatch = 2000;

}  // namespace

void EventPump::emit(const std::string& event, const std::string& payload) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(event, payload);
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) post_to_ui([this] { drain(); });
}

void EventPump::drain() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
  }
  for (std::size_t i = 0; i < batch.size(); i += kBatch) {
    nlohmann::json events = nlohmann::json::array();
    for (std::size_t j = i; j < batch.size() && j < i + kBatch; ++j) {
      events.push_back({batch[j].first, batch[j].second});
    }
    // Payloads travel as JSON data; the page never evaluates them.
    std::string script = "window.__wrenbyDeliver && window.__wrenbyDeliver(" + json_text::dump(events) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                        "app://localhost/wrenby-events", nullptr, nullptr, nullptr);
  }
}

}  // namespace wrenby::platform
