#include "lib/event_batches.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/json_text.hpp"
#include "lib/page_parts.hpp"
#include "lib/page_text.hpp"

namespace wrenby {
namespace {

// Keeps one script small enough that neither the window nor the page is
// held long by it.
constexpr std::size_t kBatchEvents = 2000;
constexpr std::size_t kBatchBytes = page_parts::kPieceBytes;

// A batch reaches the page as one JSON text, [["event","payload"],…], parsed
// there once; the script carries it as a string literal, so the page's engine
// makes one string of it and never evaluates a payload.
constexpr std::string_view kOpen = "window.__wrenbyDeliver && window.__wrenbyDeliver(\"[";
constexpr std::string_view kClose = "]\");";

// The element's text as it stands inside that literal: a JSON string is a
// JavaScript string literal as well.
std::string inside_literal(const std::string& element) {
  std::string quoted = json_text::dump(nlohmann::json(element));
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

EventBatches::Ask EventBatches::emit(const std::string& event, const std::string& payload) {
  const std::string element = page_text::event(event, payload);
  // An event too long for one script goes in parts, then a script that delivers it.
  std::vector<std::string> parts;
  std::string inside;
  if (element.size() > page_parts::kPieceBytes) {
    const std::uint64_t token = page_parts::next_token();
    parts = page_parts::scripts("[" + element + "]", token);
    parts.push_back(page_parts::deliver_events(token));
  } else {
    inside = inside_literal(element);
  }
  std::lock_guard lock(mutex_);
  if (!parts.empty()) {
    for (std::string& part : parts) queued_.push_back(Queued{std::move(part), 1, true, {}});
  } else if (queued_.empty() || queued_.back().sealed || queued_.back().events >= kBatchEvents ||
             queued_.back().text.size() + inside.size() > kBatchBytes) {
    queued_.push_back(Queued{std::string(kOpen) + inside, 1, false, {}});
  } else {
    queued_.back().text += ',';
    queued_.back().text += inside;
    queued_.back().events += 1;
  }
  if (asked_ != Ask::kNothing) return Ask::kNothing;
  asked_ = Ask::kPaced;
  return Ask::kPaced;
}

EventBatches::Ask EventBatches::after(std::function<void()> then) {
  std::lock_guard lock(mutex_);
  queued_.push_back(Queued{{}, 0, true, std::move(then)});
  if (asked_ == Ask::kNow) return Ask::kNothing;
  asked_ = Ask::kNow;
  return Ask::kNow;
}

std::vector<EventBatches::Step> EventBatches::take() {
  std::deque<Queued> queued;
  {
    std::lock_guard lock(mutex_);
    queued.swap(queued_);
    asked_ = Ask::kNothing;
  }
  std::vector<Step> steps;
  steps.reserve(queued.size());
  for (Queued& q : queued) {
    if (q.then) {
      steps.push_back(Step{{}, std::move(q.then)});
      continue;
    }
    if (!q.sealed) q.text += kClose;
    steps.push_back(Step{std::move(q.text), {}});
  }
  return steps;
}

}  // namespace wrenby
