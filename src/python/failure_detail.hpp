// The failure text of a streaming run that exited with a non-zero status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wrenby::python {

// The module's own message when its kept RESULT says `ok` false with `error`
// or `errors` (texts, or row objects with `error` or `err`, each named by the
// base name of its `file`, else its `party_id`); else the exit code (-1 for a signal) with the last six lines of
// the stderr tail; else the exit code alone.
std::string failure_detail(const std::string& module, int code, const std::optional<nlohmann::json>& kept,
                           const std::vector<std::string>& stderr_tail);

}  // namespace wrenby::python
