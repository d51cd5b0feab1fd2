// Paths inside a batch output folder: the one containment test that every
// command handing out a file of such a folder (or of the onboarding reports
// folder) goes through.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "lib/outcome.hpp"

namespace wrenby::output_path {

// True when `inner` is `outer` or lies below it, compared by whole path
// components (a sibling "out-2" is not inside "out"). Both must already be
// canonical.
bool within(const std::filesystem::path& outer, const std::filesystem::path& inner);

// The canonical form of the output folder; "批次输出目录不可用: {}" when it
// does not exist or cannot be resolved.
Result<std::filesystem::path> canonical_output(const std::string& output);

// True when `inner` exists and, links resolved, does not lie inside `root`
// (the canonical output folder). A path that does not resolve leads nowhere;
// whoever opens it gets the system's own error.
bool leads_out(const std::filesystem::path& root, const std::filesystem::path& inner);

// The refusal of a path that leads out of the output folder, shown as `shown`.
Failure outside_refusal(const std::string& shown);

// The system's words for a file-system error code.
std::string error_text(const std::error_code& ec);

}  // namespace wrenby::output_path
