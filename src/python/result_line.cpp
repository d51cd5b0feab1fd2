#include "python/result_line.hpp"

namespace wrenby::python {

std::optional<std::string_view> result_rest(std::string_view line) {
  constexpr std::string_view kPrefix = "RESULT ";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return line.substr(kPrefix.size());
}

Result<nlohmann::json> parse_result_rest(std::string_view rest) {
  try {
    return nlohmann::json::parse(rest);
  } catch (const nlohmann::json::exception& e) {
    return Failure{e.what()};
  }
}

}  // namespace wrenby::python
