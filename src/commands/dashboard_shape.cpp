#include "commands/dashboard_shape.hpp"

#include <bit>
#include <functional>
#include <string_view>

namespace wrenby::dashboard {
namespace {

using nlohmann::json;

// Objects are compared by key at the top and one level in; lists by row one
// and two levels in: `cases` and each of `tables`. Everything deeper is
// hashed whole with the row or key it is in.
constexpr int kObjectDepths = 2;
constexpr int kListDepthMax = 2;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Every value type starts from its own seed, so that 1, 1.0, "1" and [1] differ.
std::uint64_t seed(json::value_t type) { return mix(0x5bd1e995ULL, static_cast<std::uint64_t>(type)); }

std::uint64_t value_hash(const json& v) {
  std::uint64_t h = seed(v.type());
  switch (v.type()) {
    case json::value_t::object:
      for (const auto& [key, child] : v.items()) h = mix(mix(h, text_hash(key)), value_hash(child));
      return mix(h, v.size());
    case json::value_t::array:
      for (const auto& child : v) h = mix(h, value_hash(child));
      return mix(h, v.size());
    case json::value_t::string:
      return mix(h, text_hash(v.get_ref<const std::string&>()));
    case json::value_t::boolean:
      return mix(h, v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return mix(h, static_cast<std::uint64_t>(v.get<std::int64_t>()));
    case json::value_t::number_unsigned:
      return mix(h, v.get<std::uint64_t>());
    case json::value_t::number_float:
      return mix(h, std::bit_cast<std::uint64_t>(v.get<double>()));
    case json::value_t::binary: {
      const auto& bytes = v.get_binary();
      return mix(h, text_hash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    case json::value_t::null:
    case json::value_t::discarded:
      return h;
  }
  return h;
}

Shape shape_at(const json& v, int depth) {
  Shape s;
  if (v.is_object() && depth < kObjectDepths) {
    s.kind = Shape::Kind::kObject;
    std::uint64_t h = seed(v.type());
    for (const auto& [key, child] : v.items()) {
      Shape c = shape_at(child, depth + 1);
      h = mix(mix(h, text_hash(key)), c.hash);
      s.keys.emplace(key, std::move(c));
    }
    s.hash = mix(h, v.size());
  } else if (v.is_array() && depth >= 1 && depth <= kListDepthMax) {
    s.kind = Shape::Kind::kList;
    std::uint64_t h = seed(v.type());
    s.rows.reserve(v.size());
    for (const auto& row : v) {
      s.rows.push_back(value_hash(row));
      h = mix(h, s.rows.back());
    }
    s.hash = mix(h, v.size());
  } else {
    s.hash = value_hash(v);
  }
  return s;
}

json replaced(const json& now) { return json{{"value", now}}; }

json object_edit(const Shape& before, const Shape& after, const json& now) {
  json keys = json::object();
  for (const auto& [key, shape] : after.keys) {
    const json& value = *now.find(key);
    auto old = before.keys.find(key);
    if (old == before.keys.end()) {
      keys[key] = replaced(value);
    } else if (auto edit = edit_between(old->second, shape, value)) {
      keys[key] = std::move(*edit);
    }
  }
  for (const auto& [key, shape] : before.keys) {
    if (!after.keys.contains(key)) keys[key] = nullptr;
  }
  return json{{"keys", std::move(keys)}};
}

json list_edit(const Shape& before, const Shape& after, const json& now) {
  json rows = json::array();
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    if (i >= before.rows.size() || before.rows[i] != after.rows[i]) rows.push_back(json::array({i, now[i]}));
  }
  return json{{"length", after.rows.size()}, {"rows", std::move(rows)}};
}

}  // namespace

Shape shape_of(const json& dashboard) { return shape_at(dashboard, 0); }

std::optional<json> edit_between(const Shape& before, const Shape& after, const json& now) {
  if (before.kind == after.kind && before.hash == after.hash) return std::nullopt;
  if (before.kind != after.kind || after.kind == Shape::Kind::kLeaf) return replaced(now);
  if (after.kind == Shape::Kind::kObject) return object_edit(before, after, now);
  return list_edit(before, after, now);
}

}  // namespace wrenby::dashboard
