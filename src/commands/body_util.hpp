// Small helpers shared by the command bodies: the system's error words,
// cutting UTF-8 text by characters, and the null answer of a command that
// only reports success.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby {

// The system's words for an errno value, as every file failure shows them:
// the message alone, without its number.
inline std::string os_error_text(int err) { return std::string(std::strerror(err)); }

// The first `chars` characters (Unicode scalar values) of UTF-8 text; a
// character is never split. Shorter text comes back whole.
inline std::string_view utf8_prefix(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_char && seen++ == chars) return text.substr(0, i);
  }
  return text;
}

// A command that reports only success answers null.
inline Outcome null_or_failure(const Status& st) {
  if (!st) return Failure{st.error()};
  return nlohmann::json(nullptr);
}

}  // namespace wrenby
