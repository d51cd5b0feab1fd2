// The dashboard of a batch for a page that already holds a copy of it: only
// what changed since that copy, so that a reload during a run sends the page
// a few rows instead of the whole batch. Each answer the page gets of a
// folder's dashboard carries the version under which the back end keeps its
// shape (dashboard_versions.hpp); the page names it back as `since`.
//
// inspect_dashboard_changes {output, since} answers either
//   {"version": V, "since": since, "changes": edit or null}
// (an edit of dashboard_shape.hpp; null when nothing changed), or, when
// `since` is not the version held for `output`, the whole dashboard:
//   {"version": V, "dashboard": the module's RESULT}
// A RESULT that refuses (`ok` false) or is no object is the answer unchanged,
// and what is held stays as it was.
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::dashboard {

// The key of a whole dashboard answer of inspect_dashboard that names its version.
inline constexpr const char* kVersionKey = "dashboard_version";

// Any thread. Holds `dashboard`, the whole answer for `folder`, as the page's
// copy and adds the version it is held under (kVersionKey); a refusal or a
// value that is no object is left as it is.
void hold_whole(const std::string& folder, nlohmann::json& dashboard);

// Any thread. inspect_dashboard's answer from the module's RESULT text: held
// as the page's copy like hold_whole, its shape read from the text
// (dashboard_shape.hpp). Past one piece of a reply the text itself is the
// answer (raw_json.hpp), its version added as its last member; a text the
// shape does not read is read into its tree and held from that.
Outcome whole_from_text(const std::string& folder, std::string_view text);

asio::awaitable<Outcome> cmd_inspect_dashboard_changes(Services&, nlohmann::json args);

}  // namespace wrenby::dashboard
