/*
 * Splits the prefix off a result line, then parses the remainder as JSON in a separate step.
 */
#include "python/result_line.hpp"

#include "lib/json_text.hpp"

namespace wrenby::python {

std::optional<std::string_view> result_rest(std::string_view line) {
  constexpr std::string_view kPrefix = "RESULT ";
  // substr clamps, so a shorter or empty line just compares unequal; "RESULT {}" leaves "{}".
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return line.substr(kPrefix.size());
}

Result<nlohmann::json> parse_result_rest(std::string_view rest) { return json_text::parse(rest); }

Outcome read_result_rest(std::string_view rest) {
  auto value = parse_result_rest(rest);
  if (!value) return Failure{"解析 RESULT 失败: " + value.error()};
  return std::move(value).value();
}

}  // namespace wrenby::python
