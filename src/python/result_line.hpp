// The child's result: one stdout line "RESULT " followed by one JSON value.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::python {

// The text after "RESULT " when `line` is a result line (the prefix exactly,
// at the start of the line), else nothing.
std::optional<std::string_view> result_rest(std::string_view line);

// The JSON value of a result line's rest, whitespace around it allowed and
// nothing else, nested no deeper than the JSON reader allows; the failure is
// the JSON reader's error text.
Result<nlohmann::json> parse_result_rest(std::string_view rest);

// The same as a run answers it: a rest that does not parse fails with
// "解析 RESULT 失败: " and the reader's error text.
Outcome read_result_rest(std::string_view rest);

}  // namespace wrenby::python
