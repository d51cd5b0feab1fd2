// Reading a small file whole as UTF-8 text, with the system's error words.
#pragma once

#include <filesystem>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby {

// The file's bytes when they are valid UTF-8 (NUL included); else the
// failure is the system's error text (missing, unreadable) or "stream did not
// contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace wrenby
