// The one way the back end reads and writes JSON text that comes from outside
// (files, child output, the page): nothing here throws, values nested deeper
// than kMaxDepth are refused (writing them back would exhaust the stack), and
// text that is not valid UTF-8 is written with U+FFFD in its place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::json_text {

// Far beyond any real file, message or result.
inline constexpr std::size_t kMaxDepth = 512;

// Any thread. One JSON value, whitespace around it allowed and nothing else,
// at most kMaxDepth arrays or objects deep; else the reader's message.
Result<nlohmann::json> parse(std::string_view text);

// Any thread. Compact text of `value`, keys in byte order.
std::string dump(const nlohmann::json& value);

// What append_bounded did: the size of the value's text in bytes (counted to
// the end even when it was not kept), and whether it was appended.
struct Appended {
  std::size_t bytes = 0;
  bool kept = false;
};

// Any thread. Appends dump(value) to `out` when `out` then holds at most
// `limit` bytes; else leaves `out` as it was. A text past the limit is
// counted, never held whole.
Appended append_bounded(std::string& out, const nlohmann::json& value, std::size_t limit);

}  // namespace wrenby::json_text
