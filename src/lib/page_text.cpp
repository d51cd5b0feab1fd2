/*
 * Builds the page's messages by joining fixed JSON pieces around parts that json_text has already
 * written. Text that passes the limit is swapped for a short message naming both sizes, so a reply
 * still goes out under the caller's id.
 */
#include "lib/page_text.hpp"

#include "lib/json_text.hpp"

namespace wrenby::page_text {
namespace {

using nlohmann::json;

// `id` is JSON text already and goes in as it is; `error` is plain text and is quoted here.
std::string failure_reply(const std::string& id, const std::string& error) {
  return "{\"error\":" + json_text::dump(json(error)) + ",\"id\":" + id + ",\"ok\":false}";
}

}  // namespace

std::string too_large(std::size_t bytes, std::size_t limit) {
  return "结果过大（" + std::to_string(bytes) + " 字节，上限 " + std::to_string(limit) + " 字节）";
}

std::string line_too_large(std::size_t bytes, std::size_t limit) {
  return "输出行过大（" + std::to_string(bytes) + " 字节，上限 " + std::to_string(limit) + " 字节）";
}

std::string reply(const json& id, const Outcome& outcome, std::size_t limit) {
  const std::string id_text = json_text::dump(id);
  if (!outcome.ok()) {
    if (outcome.error().size() > limit) return failure_reply(id_text, too_large(outcome.error().size(), limit));
    return failure_reply(id_text, outcome.error());
  }
  // The value is written once, straight into the message.
  std::string text = "{\"id\":" + id_text + ",\"ok\":true,\"value\":";
  // The limit covers the value alone, so the opening is added to it: for id 7 that is 26 bytes,
  // and a limit of 10 lets the message grow to 36 before the closing brace.
  auto value = json_text::append_bounded(text, outcome.value(), text.size() + limit);
  if (!value.kept) return failure_reply(id_text, too_large(value.bytes, limit));
  text += '}';
  return text;
}

std::string refusal(const Outcome& outcome, std::size_t limit) {
  if (outcome.ok()) return "";
  return outcome.error().size() > limit ? too_large(outcome.error().size(), limit) : outcome.error();
}

std::string event(const std::string& name, const std::string& payload, std::size_t limit) {
  json element = json::array({name, payload.size() > limit ? line_too_large(payload.size(), limit) : payload});
  return json_text::dump(element);
}

}  // namespace wrenby::page_text
