// The application's name as the desktop shows it: window and box titles.
#pragma once

namespace wrenby::platform {

inline constexpr char kAppName[] = "Wrenby";

}  // namespace wrenby::platform
