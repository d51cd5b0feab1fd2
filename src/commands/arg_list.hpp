// Building a module's argument list: the one place that turns optional values
// into flags, so every group passes a value the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "python/runner.hpp"

namespace wrenby::args {

using python::ArgList;

// The flag and its value when the value is given (an empty text is given).
inline void add_flag(ArgList& out, const char* flag, const std::optional<std::string>& value) {
  if (!value) return;
  out.emplace_back(flag);
  out.push_back(*value);
}

// The flag and the count in decimal when given (0 is given).
inline void add_flag(ArgList& out, const char* flag, const std::optional<std::uint64_t>& value) {
  if (!value) return;
  out.emplace_back(flag);
  out.push_back(std::to_string(*value));
}

// The flag and its value only when the value is given and not empty.
inline void add_non_empty(ArgList& out, const char* flag, const std::optional<std::string>& value) {
  if (value && !value->empty()) add_flag(out, flag, value);
}

// A bare flag when `on` holds. Switches come after every flag with a value:
// a line is read flag by flag from its start (arg_files.hpp), each flag
// followed by its value.
inline void add_switch(ArgList& out, const char* flag, bool on) {
  if (on) out.emplace_back(flag);
}

// A list holding only the action word. Built outside the coroutines: g++ 12
// cannot keep a braced list in a coroutine frame.
inline ArgList action(const char* word) { return ArgList{word}; }

}  // namespace wrenby::args
