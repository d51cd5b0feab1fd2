/*
 * Reads typed values out of a command's JSON arguments and keeps the first error it meets. Each
 * reader looks up its key with find, checks the type, and on failure records a message and returns
 * an empty value. Once an error is set, later reads leave it alone, so a command can read its
 * arguments in a row and check ok() once before using them. The opt_ readers take an absent key or
 * null as no value; the others refuse both.
 */
#include "lib/args.hpp"

#include <cmath>
#include <limits>

#include "lib/json_text.hpp"

namespace wrenby {
namespace {

// The JSON reader's words for the value that was found.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string:
      // Dumped as JSON, so quotes and control characters in the text show up escaped in the
      // message.
      return "string " + json_text::dump(v);
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + json_text::dump(v) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + json_text::dump(v) + "`";
    case nlohmann::json::value_t::array:
      // Arrays and objects are named without their contents, which keeps the message short
      // whatever was passed.
      return "a sequence";
    case nlohmann::json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// A NUL ends every path and argument the text may become, so what the checks
// saw would not be what the system uses.
bool holds_nul(const nlohmann::json& v) { return v.get_ref<const std::string&>().find('\0') != std::string::npos; }

}  // namespace

Args::Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

const nlohmann::json* Args::find(std::string_view key) const {
  // Null means an earlier error, arguments that are no object, or an absent key. The required
  // readers test ok() first, so for them it means that the key cannot be found. A key holding JSON
  // null gives a pointer to that null instead.
  if (!ok() || !object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

void Args::missing(std::string_view key) {
  // Keeps the first error: a later one must not replace it.
  if (!ok()) return;
  // For key query of search_all_cases the text ends in "command search_all_cases missing required
  // key query".
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " + command_ +
           " missing required key " + std::string(key);
}

void Args::nul(std::string_view key, const std::string& where) {
  if (!ok()) return;
  // `where` is empty for a single text and names the position for a list item, as in " at index
  // 2".
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ +
           "`: invalid value: a string holding a NUL character" + where + ", expected a string without NUL";
}

void Args::mismatch(std::string_view key, const nlohmann::json& value, std::string_view expected) {
  if (!ok()) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid type: " + describe(value) +
           ", expected " + std::string(expected);
}

std::optional<std::string> Args::opt_text(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    mismatch(key, *v, "a string");
    return std::nullopt;
  }
  // Checked after the type, because holds_nul takes the value as a string by reference and would
  // throw on another type.
  if (holds_nul(*v)) {
    nul(key, "");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::string Args::text(std::string_view key) {
  if (!ok()) return {};
  const auto* v = find(key);
  if (!v) {
    missing(key);
    return {};
  }
  // JSON null lands here as well, so a required text given as null is reported as a wrong type,
  // not as a missing key.
  if (!v->is_string()) {
    mismatch(key, *v, "a string");
    return {};
  }
  if (holds_nul(*v)) {
    nul(key, "");
    return {};
  }
  return v->get<std::string>();
}

std::optional<bool> Args::opt_flag(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  // Only a JSON boolean will do: 0, 1 and the text "true" are refused.
  if (!v->is_boolean()) {
    mismatch(key, *v, "a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

bool Args::flag(std::string_view key) {
  if (!ok()) return false;
  const auto* v = find(key);
  if (!v) {
    missing(key);
    return false;
  }
  if (!v->is_boolean()) {
    mismatch(key, *v, "a boolean");
    return false;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> Args::opt_count(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A non-negative number can also be stored as signed, so 5 is accepted in either form. -1 is
  // reported as an invalid value, while 5.0 is a floating point number and falls to the type
  // mismatch below.
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    if (ok()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid value: integer `" +
               json_text::dump(*v) + "`, expected u64";
    }
    return std::nullopt;
  }
  mismatch(key, *v, "u64");
  return std::nullopt;
}

std::uint64_t Args::count(std::string_view key) {
  if (!ok()) return 0;
  const auto* v = find(key);
  if (!v) {
    missing(key);
    return 0;
  }
  // Has to be caught here: opt_count takes null for an absent value, and the count would become 0
  // without an error.
  if (v->is_null()) {
    mismatch(key, *v, "u64");
    return 0;
  }
  // The 0 is used only when opt_count has recorded an error.
  return opt_count(key).value_or(0);
}

std::optional<std::int64_t> Args::opt_int(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  // is_number_integer holds for unsigned values too, so they are excluded here and get the range
  // check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775807 is the largest value that passes,
    // and one more is refused instead of turning negative.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    if (ok()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid value: integer `" +
               json_text::dump(*v) + "`, expected i64";
    }
    return std::nullopt;
  }
  mismatch(key, *v, "i64");
  return std::nullopt;
}

std::vector<std::string> Args::text_list(std::string_view key) {
  if (!ok()) return {};
  const auto* v = find(key);
  if (!v) {
    missing(key);
    return {};
  }
  if (!v->is_array()) {
    mismatch(key, *v, "a sequence");
    return {};
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    const auto& item = (*v)[i];
    if (!item.is_string()) {
      mismatch(key, item, "a string");
      // One bad item drops the whole list, so the caller never gets a shortened one.
      return {};
    }
    if (holds_nul(item)) {
      // The index counts from zero.
      nul(key, " at index " + std::to_string(i));
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace wrenby
