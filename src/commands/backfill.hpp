// Backfill of stamped scans: the two commands that run the backfill module,
// matching scans to cases and writing them into the cases. Both stream every
// output line of the child on "backfill:log" and hand its RESULT back
// unchanged; nothing is checked before the run, and neither can be stopped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"
#include "python/runner.hpp"

namespace wrenby::backfill {

// The argument lists, action word first. `--files` is there even for no file:
// the module tells an empty list from a missing flag.
python::ArgList plan_args(const std::string& batch, const std::vector<std::string>& files,
                          const std::optional<bool>& no_vlm);
python::ArgList apply_args(const std::string& batch, const std::string& plan, const std::optional<bool>& no_linkage);

asio::awaitable<Outcome> cmd_backfill_plan(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_backfill_apply(Services&, nlohmann::json args);

}  // namespace wrenby::backfill
