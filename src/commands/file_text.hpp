// Reading a small file whole, with the system's error words. Every reader
// here opens without waiting (a FIFO never holds the caller) and reads only
// regular files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/outcome.hpp"

namespace wrenby {

// The largest file a command reads whole to hand it to the page, far beyond
// any real case file, run record, console line or screenshot: a bigger one
// would hold its thread and the page for seconds.
inline constexpr std::uintmax_t kMaxReadBytes = 16 * 1024 * 1024;

// The failure text for a file of `size` bytes above kMaxReadBytes.
std::string too_large_text(std::uintmax_t size);

// The failure text for a path that names something other than a regular file.
inline constexpr const char* kNotRegularText = "不是普通文件";

// read_utf8_file, refusing a regular file above kMaxReadBytes with
// too_large_text before reading any of it.
Result<std::string> read_bounded_utf8_file(const std::filesystem::path& path);

// The file's bytes when they are valid UTF-8 (NUL included); else the
// failure is the system's error text (missing, unreadable, a folder),
// kNotRegularText (a FIFO, a device, a socket) or "stream did not contain
// valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// The bytes of a regular file of at most kMaxReadBytes, whatever they are.
// A link, a folder or any other kind of file is refused with
// kNotRegularText; otherwise failures as above.
Result<std::string> read_bounded_regular_file(const std::filesystem::path& path);

}  // namespace wrenby
