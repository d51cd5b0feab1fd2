// The chat memory of a case: `<output>/files/<partyId>/对话记忆-<domain>.json`,
// read and written by the back end itself (no module of the package). A save
// replaces the whole file in one step, so a crash or a full disk never
// leaves half a file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::adjust_history {

// Any thread. Refuses a case identifier that is not one plain folder name:
// empty, ".", holding "/", "\", "..", or any control character.
Status check_party_id(std::string_view party_id);

// "对话记忆-<domain>.json".
std::string file_name(std::string_view domain);

// The text of a memory file: two-space indentation, keys in byte order at
// every level, UTF-8 as it is, no final line break.
std::string layout(const std::string& domain, nlohmann::json messages, const std::string& party_id,
                   std::uint64_t updated);

// Any thread. Writes `bytes` to ".<name>.tmp" beside `file` and renames it
// over `file`; a failure removes the temporary file and leaves `file` as it was.
// The failure text is the system's words.
Status replace_file(const std::filesystem::path& file, std::string_view bytes);

struct Subject {
  std::string domain;
  std::string batch;
  std::string party_id;
};

// Worker. The stored value, or {"messages": []} when there is no file.
asio::awaitable<Outcome> load(Subject s);

// Worker. Replaces the file with `messages_json` (as parsed) and the subject; null.
asio::awaitable<Outcome> save(Subject s, std::string messages_json);

asio::awaitable<Outcome> cmd_load_adjust_history(Services&, nlohmann::json args);
asio::awaitable<Outcome> cmd_save_adjust_history(Services&, nlohmann::json args);

}  // namespace wrenby::adjust_history
