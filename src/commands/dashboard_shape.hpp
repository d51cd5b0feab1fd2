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

}  // namespace wrenby::dashboard
