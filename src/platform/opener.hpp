// Opening addresses and folders with the desktop's default handlers.
#pragma once

#include <string>

#include "lib/outcome.hpp"

namespace wrenby::platform {

// Main thread. Only the four patterns of the capability are opened.
Status open_url(const std::string& url);

// Main thread. Only an existing folder is opened, in the file manager.
Status open_folder(const std::string& path);

}  // namespace wrenby::platform
