// The console log file of a batch, `log/console.jsonl`: one compact JSON value
// per line, keys in byte order, one earlier generation `console.jsonl.1`.
// Appends, rotation and clears of one file are serialised in this process; a
// tail reads the end of the file backwards, never the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::console {

inline constexpr std::uintmax_t kRotateBytes = 52'428'800;  // 50 MiB
inline constexpr std::size_t kContentChars = 65'536;

// The log file of a batch output folder.
std::filesystem::path log_file_of(const std::filesystem::path& output_dir);

// Any thread. Creates the folder, rotates a file above kRotateBytes, then
// appends every value of the JSON array `lines_json` as one line, with an
// over-long `content` cut to kContentChars characters. A write that fails
// part-way is rolled back, so no half line is left behind.
Status append_lines(const std::filesystem::path& log_file, const std::string& lines_json);

// Any thread. The last max(limit, 1) objects of the file that parse, oldest
// first, each with `timestamp` (its integer `ts`, else 0) and `id`
// "<timestamp>-<n>", n being the byte offset at which its line starts.
// Unreadable lines, and lines above kMaxReadBytes (left unread), are
// skipped; a missing file gives an empty array.
nlohmann::json tail_lines(const std::filesystem::path& log_file, std::uint64_t limit);

// Any thread. Moves the file to `console.jsonl.1` when it exists; creates nothing.
void set_aside(const std::filesystem::path& log_file);

}  // namespace wrenby::console
