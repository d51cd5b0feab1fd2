#include "lib/args.hpp"

#include <cmath>
#include <limits>

namespace wrenby {
namespace {

// The JSON reader's words for the value that was found.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::array: return "a sequence";
    case nlohmann::json::value_t::object: return "a map";
    default: return "a value";
  }
}

}  // namespace

Args::Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

const nlohmann::json* Args::find(std::string_view key) const {
  if (!ok() || !object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

void Args::missing(std::string_view key) {
  if (!ok()) return;
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: command " + command_ +
           " missing required key " + std::string(key);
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
  return v->get<std::string>();
}

std::string Args::text(std::string_view key) {
  if (!ok()) return {};
  const auto* v = find(key);
  if (!v) {
    missing(key);
    return {};
  }
  if (!v->is_string()) {
    mismatch(key, *v, "a string");
    return {};
  }
  return v->get<std::string>();
}

std::optional<bool> Args::opt_flag(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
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
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    if (ok()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid value: integer `" +
               v->dump() + "`, expected u64";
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
  if (v->is_null()) {
    mismatch(key, *v, "u64");
    return 0;
  }
  return opt_count(key).value_or(0);
}

std::optional<std::int64_t> Args::opt_int(std::string_view key) {
  const auto* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    if (ok()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: invalid value: integer `" +
               v->dump() + "`, expected i64";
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
  for (const auto& item : *v) {
    if (!item.is_string()) {
      mismatch(key, item, "a string");
      return {};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace wrenby
