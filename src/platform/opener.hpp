// Opening addresses and folders with the desktop's default handlers.
#pragma once

#include <string>

#include "lib/outcome.hpp"

namespace wrenby::platform {

// Main thread. Only the four patterns of the capability are opened.
Status open_url(const std::string& url);

// Main thread. Only an existing folder is opened, in the file manager.
Status open_folder(const std::string& path);

// Main thread. Opens a local file in the application the desktop associates
// with its type; returns once the launch was requested.
Status open_file(const std::string& path);

}  // namespace wrenby::platform
