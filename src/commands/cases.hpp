// The synchronous readers of a case's data files in a batch output folder:
// <output>/files/<partyId>/{index.json, checks.json, jurisdiction.json, storyline.md}.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::cases {

// Main thread. index.json, with the older key "甲方识别码" renamed to
// "案件识别码" in the returned value.
Outcome read_index(const std::string& party_id, const std::string& output);
Outcome read_checks(const std::string& party_id, const std::string& output);
Outcome read_jurisdiction(const std::string& party_id, const std::string& output);
// The text of storyline.md.
Result<std::string> read_storyline(const std::string& party_id, const std::string& output);

Outcome cmd_read_index(Services&, const nlohmann::json& args);
Outcome cmd_read_checks(Services&, const nlohmann::json& args);
Outcome cmd_read_jurisdiction(Services&, const nlohmann::json& args);
Outcome cmd_read_storyline(Services&, const nlohmann::json& args);

}  // namespace wrenby::cases
