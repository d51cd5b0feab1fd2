// What the back end keeps of a dashboard the page holds, to tell the page
// later only what changed: a hash per row of each list and per key of each
// object down to the rows of the case tables, never the rows themselves (a
// 10,000-case answer is some 10 MB parsed; its shape is some 300 KB).
//
// The changes are an edit of the dashboard, in one of three forms:
//   {"value": v}                          the value replaced whole
//   {"keys": {k: edit | null}}            an object whose listed keys changed
//                                         (null: the key is gone)
//   {"length": n, "rows": [[i, row]...]}  a list cut or grown to n rows, the
//                                         rows at those positions replaced or
//                                         added (every position past the old
//                                         length is among them)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wrenby::dashboard {

struct Shape {
  enum class Kind { kLeaf, kObject, kList };
  Kind kind = Kind::kLeaf;
  std::uint64_t hash = 0;
  std::map<std::string, Shape> keys;  // kObject
  std::vector<std::uint64_t> rows;    // kList: each row's hash
};

// Any thread. The shape of `dashboard`: the top object and the objects in it
// by key (`tables`, `config`), the lists in those by row (`cases`, each table).
Shape shape_of(const nlohmann::json& dashboard);

// Any thread. The edit that turns the dashboard of shape `before` into
// `now`, whose shape is `after`; nullopt when they are the same.
std::optional<nlohmann::json> edit_between(const Shape& before, const Shape& after, const nlohmann::json& now);

// Where the values a shape looked at lie in the dashboard's JSON text.
struct Spans {
  std::string_view text;               // the value's own text
  std::map<std::string, Spans> keys;   // an object's, as in its shape
  std::vector<std::string_view> rows;  // a list's
};

struct TextShape {
  Shape shape;
  Spans spans;  // views into the text it was read from
};

// Any thread. The shape of the dashboard whose JSON text is `text`, read
// without its tree (json_scan.hpp), each part hashed from its text: equal
// parts of two answers of the module are equal texts. Such shapes compare
// with each other, not with shape_of's (a part then only looks changed).
// Nothing when json_scan does not read the text, or an object the shape
// keys has a key twice: the caller reads the tree.
std::optional<TextShape> shape_of_text(std::string_view text);

// Any thread. edit_between for the dashboard read by shape_of_text, its
// changed parts read from their text.
std::optional<nlohmann::json> edit_between(const Shape& before, const TextShape& after);

}  // namespace wrenby::dashboard
