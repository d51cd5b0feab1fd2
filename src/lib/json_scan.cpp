/*
 * Finds where JSON values end by walking the text, building nothing. value_end picks a reader by
 * the first character; objects and arrays go through the header's list walkers, which call
 * value_end again for their items, one level deeper. Each reader gives the index just past what it
 * read, or nullopt, and leaves what follows to its caller, which is why whole() checks the rest
 * itself.
 */
#include "lib/json_scan.hpp"

namespace wrenby::json_scan {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::size_t> digits_end(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// A leading 0 ends the integer part: for "01" this gives the index after the 0, and the caller
// then refuses the stray 1. A point or an exponent needs a digit after it, so "1." and "1e+" give
// nullopt.
std::optional<std::size_t> number_end(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '-') ++at;
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else {
    auto end = digits_end(text, at);
    if (!end) return std::nullopt;
    at = *end;
  }
  if (at < text.size() && text[at] == '.') {
    auto end = digits_end(text, at + 1);
    if (!end) return std::nullopt;
    at = *end;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    auto end = digits_end(text, at);
    if (!end) return std::nullopt;
    at = *end;
  }
  return at;
}

std::optional<std::size_t> word_end(std::string_view text, std::size_t at, std::string_view word) {
  // substr throws when `at` is past the end; value_end has ruled that out before it calls.
  if (text.substr(at, word.size()) != word) return std::nullopt;
  return at + word.size();
}

}  // namespace

namespace detail {

std::optional<std::size_t> string_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  for (std::size_t at = pos + 1; at < text.size();) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters below 0x20.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') return at + 1;
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      ++at;
      continue;
    }
    if (at + 1 >= text.size()) return std::nullopt;
    switch (text[at + 1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        at += 2;
        break;
      case 'u': {
        if (at + 6 > text.size()) return std::nullopt;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
          if (!is_hex(text[i])) return std::nullopt;
        }
        // A surrogate, paired or not, is left to the reader.
        const char first = text[at + 2];
        const char second = text[at + 3];
        if ((first == 'd' || first == 'D') && (!is_digit(second) || second >= '8')) return std::nullopt;
        at += 6;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace detail

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

// Only lists check `depth`: inside 64 open arrays a number is still read, but a 65th array gives
// nullopt.
std::optional<std::size_t> value_end(std::string_view text, std::size_t pos, int depth) {
  if (pos >= text.size()) return std::nullopt;
  switch (text[pos]) {
    case '{':
      return for_members(
          text, pos, [](std::string_view, std::string_view) { return true; }, depth);
    case '[':
      return for_elements(
          text, pos, [](std::string_view) { return true; }, depth);
    case '"':
      return detail::string_end(text, pos);
    case 't':
      return word_end(text, pos, "true");
    case 'f':
      return word_end(text, pos, "false");
    case 'n':
      return word_end(text, pos, "null");
    default:
      return number_end(text, pos);
  }
}

bool whole(std::string_view text, std::string_view* value) {
  const std::size_t begin = skip_space(text, 0);
  auto end = value_end(text, begin);
  if (!end || skip_space(text, *end) != text.size()) return false;
  // `value` may be null, and it is left untouched when the text is refused.
  if (value) *value = text.substr(begin, *end - begin);
  return true;
}

}  // namespace wrenby::json_scan
