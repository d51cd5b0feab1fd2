// The failure text of a run that a stop ended. A module may wrap it in its
// own words, so a stopped run is recognised by the text inside its failure.
#pragma once

#include <string_view>

namespace wrenby::python {

inline constexpr std::string_view kStopped = "已停止";

// Any thread. Whether a run's failure says a stop ended it.
inline bool was_stopped(std::string_view error) { return error.find(kStopped) != std::string_view::npos; }

}  // namespace wrenby::python
