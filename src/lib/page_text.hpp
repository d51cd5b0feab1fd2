// The texts the page receives: the reply to one call and the back-end
// events, as JSON with keys in byte order. Built on whatever thread has the
// outcome or the line, so that the main thread only hands finished text to
// the page. One reply or one event carries at most kMaxPageText bytes: the
// page's engine holds each text whole, and several copies of it, while it
// passes between the processes.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::page_text {

// Far above the largest answer of a 10,000-case batch (about 11 MB).
inline constexpr std::size_t kMaxPageText = std::size_t{64} << 20;

// "结果过大（N 字节，上限 M 字节）": a value whose text has `bytes` bytes.
std::string too_large(std::size_t bytes, std::size_t limit = kMaxPageText);

// Any thread. {"id":…,"ok":true,"value":…}, or {"error":…,"id":…,"ok":false}
// for a failure and for a value whose text passes `limit` (too_large).
std::string reply(const nlohmann::json& id, const Outcome& outcome, std::size_t limit = kMaxPageText);

// Any thread. The text a call without a readable id is refused with: its
// failure, or too_large for a longer one.
std::string refusal(const Outcome& outcome, std::size_t limit = kMaxPageText);

// "输出行过大（N 字节，上限 M 字节）": an event payload of `bytes` bytes.
std::string line_too_large(std::size_t bytes, std::size_t limit = kMaxPageText);

// Any thread. ["event","payload"], the element of a delivered batch; a
// payload longer than `limit` is replaced by line_too_large.
std::string event(const std::string& name, const std::string& payload, std::size_t limit = kMaxPageText);

}  // namespace wrenby::page_text
