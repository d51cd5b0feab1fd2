// Looking at folders on disk, with no child process: the case folders under a
// batch's cases folder, the cases present in a batch output folder, folder
// times and document-name tests. Nothing here ever fails: an unreadable
// folder or file contributes nothing. No state; any thread, any number at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace wrenby::discovery {

// Appends the case folders below `root`/`rel` (`rel` empty: the cases folder
// itself, which is never a case) as "/"-joined relative paths, depth first,
// each level in byte order. A folder is a case when it holds a regular file or
// has no sub-folder; nothing below a case is visited. Hidden names are
// skipped; symbolic links, devices, sockets and pipes count as nothing. A name
// that is not UTF-8 is reported with U+FFFD for each invalid sequence, while
// discovery goes on below it by its own bytes; such a path names no folder on
// disk, so the modules refuse it by name.
void collect_case_dirs(const std::filesystem::path& root, const std::string& rel, std::vector<std::string>& out);

// One case data folder of a batch output folder.
struct CaseIndex {
  std::string batch;
  std::string party_id;
  std::string name;    // the defendant's name; may be empty
  std::string folder;  // the data folder's name under `files`
  bool has_index = false;

  bool operator==(const CaseIndex&) const = default;
};

// The cases under `output`/files in listing order: the identifier from
// index.json when it is readable JSON (else basic.json, else the folder
// name), the name from index.json, else basic.json.
std::vector<CaseIndex> build_batch_index(const std::string& batch, const std::filesystem::path& output);

nlohmann::json to_json(const CaseIndex& entry);

// Whole seconds of the folder's modification time (links followed); 0 on any
// failure or for a time before 1970.
std::uint64_t dir_mtime(const std::filesystem::path& path);

// True when an entry of `dir` (any type, hidden names included) has a name
// ending in `suffix`, byte for byte.
bool dir_has_suffix(const std::filesystem::path& dir, std::string_view suffix);

// Every X for which some entry of `dir` ends in "-" X `ext`: one listing
// answers dir_has_suffix(dir, "-" X ext) for all X at once.
std::unordered_set<std::string> dash_suffix_ids(const std::filesystem::path& dir, std::string_view ext);

// A folder's name as text (each invalid UTF-8 sequence replaced by U+FFFD)
// and its own bytes, which are what opens it when they are not valid UTF-8.
struct FolderName {
  std::string shown;
  std::string raw;
};

// The entries of `dir` whose path is a folder (links followed), hidden names
// included, in listing order; empty when `dir` cannot be listed.
std::vector<FolderName> folder_entries(const std::filesystem::path& dir);

}  // namespace wrenby::discovery
