// A long text for the page sent in parts: each part is a short script for
// the bridge's world that hands the page one piece of the text, so that the
// main thread makes no page value larger than a piece and is never held
// long by one. The bridge script joins the pieces of a token once all of
// them are in (see platform/bridge_script.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wrenby::page_parts {

// Texts up to this size go to the page whole.
inline constexpr std::size_t kPieceBytes = std::size_t{128} << 10;

// Any thread. A token no other text of this process has.
std::uint64_t next_token();

// Any thread. The scripts that hand `text` to the page under `token`, in
// order: window.__wrenbyPart(token, index, count, "piece"). Pieces hold at
// most `piece_bytes` bytes of the text and end on a whole UTF-8 character.
std::vector<std::string> scripts(std::string_view text, std::uint64_t token, std::size_t piece_bytes = kPieceBytes);

// Any thread. The script that delivers the events whose JSON text (an array
// of [event, payload]) went to the page under `token`.
std::string deliver_events(std::uint64_t token);

}  // namespace wrenby::page_parts
