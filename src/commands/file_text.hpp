// Reading a small file whole as UTF-8 text, with the system's error words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby {

// The largest file a command reads whole to hand it to the page, far beyond
// any real case file, run record or console line: a bigger one would hold its
// thread and the page for seconds.
inline constexpr std::uintmax_t kMaxReadBytes = 16 * 1024 * 1024;

// The failure text for a file of `size` bytes above kMaxReadBytes.
std::string too_large_text(std::uintmax_t size);

// read_utf8_file, refusing a regular file above kMaxReadBytes with
// too_large_text before reading any of it.
Result<std::string> read_bounded_utf8_file(const std::filesystem::path& path);

// The file's bytes when they are valid UTF-8 (NUL included); else the
// failure is the system's error text (missing, unreadable) or "stream did not
// contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace wrenby
