/*
 * Reduces a dashboard to a tree of hashes and, from an older such tree and the newer dashboard,
 * builds the edit that leads from one to the other. There are two ways in: shape_of hashes a
 * parsed tree, while shape_of_text hashes the raw text and notes in Spans where each part lies.
 * Both forms meet in edit_of, which walks the two shapes side by side and passes over parts whose
 * kind and hash agree. Values are fetched through TreeNow or TextNow, so the text form parses just
 * the parts that go into the edit.
 */
#include "commands/dashboard_shape.hpp"

#include <bit>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "lib/json_scan.hpp"
#include "lib/json_text.hpp"

namespace wrenby::dashboard {
namespace {

using nlohmann::json;

// Objects are compared by key at the top and one level in; lists by row one
// and two levels in: `cases` and each of `tables`. Everything deeper is
// hashed whole with the row or key it is in.
constexpr int kObjectDepths = 2;
// Depth 0 is the dashboard, 1 is `cases` or `tables`, 2 is one table. An object at depth 2 is
// therefore a leaf, and so is a list at depth 0 or 3.
constexpr int kListDepthMax = 2;

// Folds v into h. The order of calls counts, so two rows that change places change the hash of
// their list. The arithmetic is unsigned and wraps by design.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// std::hash promises equal results only within one run of the program, so hashes must not be
// stored or compared across restarts.
std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// Every value type starts from its own seed, so that 1, 1.0, "1" and [1] differ.
std::uint64_t seed(json::value_t type) { return mix(0x5bd1e995ULL, static_cast<std::uint64_t>(type)); }

// Hashes a value with everything below it, by recursion. Containers also mix in their size after
// their children.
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
      // A negative number wraps in the cast (-1 becomes 2^64 - 1); the type's seed keeps it apart
      // from that unsigned value.
      return mix(h, static_cast<std::uint64_t>(v.get<std::int64_t>()));
    case json::value_t::number_unsigned:
      return mix(h, v.get<std::uint64_t>());
    case json::value_t::number_float:
      // The bits are hashed, not the number, so 0.0 and -0.0 count as different.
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

// The hash of an object or list covers all that lies below it, which lets edit_of stop at a part
// whose hash is unchanged.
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

// What an edit reads of the dashboard it leads to: its tree, or its text.
struct TreeNow {
  // Borrowed: the dashboard must outlive this reader.
  const json& value;
  json whole() const { return value; }
  // The key is not checked for, so it must exist; object_edit asks only for keys of the `after`
  // shape, which was made from this value.
  TreeNow key(const std::string& k) const { return TreeNow{*value.find(k)}; }
  json row(std::size_t i) const { return value[i]; }
};

json read_part(std::string_view text) {
  auto value = json_text::parse(text);
  // The text was read whole by json_scan, which takes less than the reader.
  if (!value) throw std::runtime_error("读取看板失败: " + value.error());
  return std::move(value).value();
}

struct TextNow {
  // Borrowed too, and the spans are views, so both they and the answer's text must still be alive.
  const Spans& spans;
  json whole() const { return read_part(spans.text); }
  TextNow key(const std::string& k) const { return TextNow{spans.keys.at(k)}; }
  json row(std::size_t i) const { return read_part(spans.rows[i]); }
};

// Declared ahead because object_edit and edit_of call each other.
template <class Now>
std::optional<json> edit_of(const Shape& before, const Shape& after, const Now& now);

template <class Now>
json replaced(const Now& now) {
  return json{{"value", now.whole()}};
}

// A key's edit is itself an object, so a bare null can only mean a removed key. A key whose new
// value is null arrives as {"value": null}.
template <class Now>
json object_edit(const Shape& before, const Shape& after, const Now& now) {
  json keys = json::object();
  for (const auto& [key, shape] : after.keys) {
    auto old = before.keys.find(key);
    if (old == before.keys.end()) {
      keys[key] = replaced(now.key(key));
    } else if (auto edit = edit_of(old->second, shape, now.key(key))) {
      keys[key] = std::move(*edit);
    }
  }
  for (const auto& [key, shape] : before.keys) {
    if (!after.keys.contains(key)) keys[key] = nullptr;
  }
  return json{{"keys", std::move(keys)}};
}

// Rows are compared by position, not matched up. From [A, B] to [X, A, B] all three rows are sent;
// from five rows to their first three, only length 3 and no rows.
template <class Now>
json list_edit(const Shape& before, const Shape& after, const Now& now) {
  json rows = json::array();
  for (std::size_t i = 0; i < after.rows.size(); ++i) {
    if (i >= before.rows.size() || before.rows[i] != after.rows[i]) rows.push_back(json::array({i, now.row(i)}));
  }
  return json{{"length", after.rows.size()}, {"rows", std::move(rows)}};
}

template <class Now>
std::optional<json> edit_of(const Shape& before, const Shape& after, const Now& now) {
  if (before.kind == after.kind && before.hash == after.hash) return std::nullopt;
  // A leaf has no parts to compare, and parts of different kinds have none in common, so the value
  // goes whole.
  if (before.kind != after.kind || after.kind == Shape::Kind::kLeaf) return replaced(now);
  if (after.kind == Shape::Kind::kObject) return object_edit(before, after, now);
  return list_edit(before, after, now);
}

// The text form: a part's hash is its text's, from a seed of its own.
constexpr std::uint64_t kTextSeed = 0x7e57ULL;

// Leaves the recursion of text_shape_at at any depth; shape_of_text catches it and answers
// nothing.
struct Unreadable {};

// The shape of the value that begins at `at`, and where it ends; every part
// of the text is read once.
Shape text_shape_at(std::string_view text, std::size_t at, int depth, Spans& spans, std::size_t& end) {
  Shape s;
  std::optional<std::size_t> ended;
  if (at < text.size() && text[at] == '{' && depth < kObjectDepths) {
    s.kind = Shape::Kind::kObject;
    // The 1 here, 2 for lists and 3 for leaves keep the three kinds apart under the one text seed.
    std::uint64_t h = mix(kTextSeed, 1);
    std::size_t count = 0;
    ended = json_scan::walk_members(
        text, at,
        [&](std::string_view key_text, std::size_t value_at) -> std::optional<std::size_t> {
          auto key = json_text::parse(key_text);
          if (!key || !key.value().is_string()) return std::nullopt;
          const std::string& name = key.value().get_ref<const std::string&>();
          Spans child_spans;
          std::size_t child_end = 0;
          Shape c = text_shape_at(text, value_at, depth + 1, child_spans, child_end);
          h = mix(mix(h, text_hash(name)), c.hash);
          // A repeated key, as in {"a":1,"a":2}, gives the text up, because the shape has one
          // entry per key.
          if (!s.keys.emplace(name, std::move(c)).second) return std::nullopt;
          spans.keys.emplace(name, std::move(child_spans));
          ++count;
          return child_end;
        },
        depth);
    s.hash = mix(h, count);
  } else if (at < text.size() && text[at] == '[' && depth >= 1 && depth <= kListDepthMax) {
    s.kind = Shape::Kind::kList;
    std::uint64_t h = mix(kTextSeed, 2);
    ended = json_scan::walk_elements(
        text, at,
        [&](std::size_t row_at) -> std::optional<std::size_t> {
          auto row_end = json_scan::value_end(text, row_at, depth + 1);
          if (!row_end) return std::nullopt;
          const std::string_view row = text.substr(row_at, *row_end - row_at);
          // The row's bytes are hashed as they stand, so a change of spacing inside it counts as a
          // changed row.
          s.rows.push_back(mix(kTextSeed, text_hash(row)));
          spans.rows.push_back(row);
          h = mix(h, s.rows.back());
          return row_end;
        },
        depth);
    s.hash = mix(h, s.rows.size());
  } else {
    ended = json_scan::value_end(text, at, depth);
    if (ended) s.hash = mix(mix(kTextSeed, 3), text_hash(text.substr(at, *ended - at)));
  }
  if (!ended) throw Unreadable{};
  end = *ended;
  spans.text = text.substr(at, end - at);
  return s;
}

}  // namespace

Shape shape_of(const json& dashboard) { return shape_at(dashboard, 0); }

// `now` must be the very dashboard `after` was made from, as keys and row positions of the shape
// are looked up in it.
std::optional<json> edit_between(const Shape& before, const Shape& after, const json& now) {
  return edit_of(before, after, TreeNow{now});
}

std::optional<TextShape> shape_of_text(std::string_view text) {
  TextShape out;
  std::size_t end = 0;
  try {
    out.shape = text_shape_at(text, json_scan::skip_space(text, 0), 0, out.spans, end);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
  // Only white space may follow the value: `{} x` is refused although its object reads well.
  if (json_scan::skip_space(text, end) != text.size()) return std::nullopt;
  return out;
}

std::optional<json> edit_between(const Shape& before, const TextShape& after) {
  return edit_of(before, after.shape, TextNow{after.spans});
}

}  // namespace wrenby::dashboard
