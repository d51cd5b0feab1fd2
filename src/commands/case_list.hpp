// The case list's folders: every case folder under a batch's cases folder, as
// "/"-joined paths relative to it, in byte order, each name once.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::case_list {

// Any thread. Fails only when `cases_dir` is no folder (links followed).
Result<std::vector<std::string>> list_cases(const std::string& cases_dir);

asio::awaitable<Outcome> cmd_list_cases(Services&, nlohmann::json args);

}  // namespace wrenby::case_list
