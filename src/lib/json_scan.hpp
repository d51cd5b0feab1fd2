// Reading the structure of a JSON text without building its tree: where each
// value begins and ends, the members of an object and the elements of an
// array, each as the text it is. For answers of megabytes whose parts are
// handed on as they are written (a dashboard's rows), where a tree of the
// whole would cost more than everything else done with it.
//
// A text is read only when it is plainly what json_text::parse would take
// and give back unchanged in meaning: standard JSON, nested at most
// kMaxDepth deep, no \u escape of a surrogate (the reader refuses a lone
// one). Anything else gives nullopt, and the caller reads the text with
// json_text::parse, whose answer or message then decides. The text must be
// valid UTF-8; it is not checked here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace wrenby::json_scan {

inline constexpr int kMaxDepth = 64;

// Any thread. Past the whitespace at `pos`.
std::size_t skip_space(std::string_view text, std::size_t pos);

// Any thread. The end of the one value that begins at `pos` (no whitespace
// before it), or nullopt.
std::optional<std::size_t> value_end(std::string_view text, std::size_t pos, int depth = 0);

// Any thread. Calls on(key, value) for each member of the object that begins
// at `pos` ('{'): the key as its JSON text, quotes and escapes as written,
// and the value's text. `on` returns false to give up. The end of the
// object, or nullopt.
template <class On>
std::optional<std::size_t> for_members(std::string_view text, std::size_t pos, On on, int depth = 0);

// Any thread. The same for the elements of the array at `pos` ('[').
template <class On>
std::optional<std::size_t> for_elements(std::string_view text, std::size_t pos, On on, int depth = 0);

// Any thread. The same, where on(key, at) reads the member's value, which
// begins at `at`, itself and returns its end (nullopt to give up): a caller
// that goes into a value need not have it read twice.
template <class On>
std::optional<std::size_t> walk_members(std::string_view text, std::size_t pos, On on, int depth = 0);

// Any thread. The same for the elements of an array: on(at) gives the end.
template <class On>
std::optional<std::size_t> walk_elements(std::string_view text, std::size_t pos, On on, int depth = 0);

// Any thread. Whether `text` is one value read as above, whitespace around
// it allowed; the value's own text in `value`.
bool whole(std::string_view text, std::string_view* value);

// Implementation ------------------------------------------------------------

namespace detail {
std::optional<std::size_t> string_end(std::string_view text, std::size_t pos);
}

namespace detail {

// The items between `open` and `close` at `pos`, separated by commas:
// item(at) reads the one that begins at `at` and gives its end.
template <class Item>
std::optional<std::size_t> walk_list(std::string_view text, std::size_t pos, char open, char close, Item item,
                                     int depth) {
  if (depth >= kMaxDepth || pos >= text.size() || text[pos] != open) return std::nullopt;
  std::size_t at = skip_space(text, pos + 1);
  if (at < text.size() && text[at] == close) return at + 1;
  while (true) {
    std::optional<std::size_t> end = item(at);
    if (!end) return std::nullopt;
    at = skip_space(text, *end);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == close) return at + 1;
    if (text[at] != ',') return std::nullopt;
    at = skip_space(text, at + 1);
  }
}

}  // namespace detail

template <class On>
std::optional<std::size_t> walk_members(std::string_view text, std::size_t pos, On on, int depth) {
  return detail::walk_list(
      text, pos, '{', '}',
      [&](std::size_t at) -> std::optional<std::size_t> {
        auto key_end = detail::string_end(text, at);
        if (!key_end) return std::nullopt;
        std::size_t colon = skip_space(text, *key_end);
        if (colon >= text.size() || text[colon] != ':') return std::nullopt;
        return on(text.substr(at, *key_end - at), skip_space(text, colon + 1));
      },
      depth);
}

template <class On>
std::optional<std::size_t> walk_elements(std::string_view text, std::size_t pos, On on, int depth) {
  return detail::walk_list(text, pos, '[', ']', on, depth);
}

template <class On>
std::optional<std::size_t> for_members(std::string_view text, std::size_t pos, On on, int depth) {
  return walk_members(
      text, pos,
      [&](std::string_view key, std::size_t at) -> std::optional<std::size_t> {
        auto end = value_end(text, at, depth + 1);
        if (!end || !on(key, text.substr(at, *end - at))) return std::nullopt;
        return end;
      },
      depth);
}

template <class On>
std::optional<std::size_t> for_elements(std::string_view text, std::size_t pos, On on, int depth) {
  return walk_elements(
      text, pos,
      [&](std::size_t at) -> std::optional<std::size_t> {
        auto end = value_end(text, at, depth + 1);
        if (!end || !on(text.substr(at, *end - at))) return std::nullopt;
        return end;
      },
      depth);
}

}  // namespace wrenby::json_scan
