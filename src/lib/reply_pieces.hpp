// A reply too long for one page value, as the scripts of pieces each of which
// is whole JSON of part of the reply's message, so that the page reads one
// piece per task and builds the value JSON.parse of the whole message text
// would give (web/app/replyPieces.ts). The message's value is written straight
// from its tree, or its text, into the scripts: no text of the whole message
// is ever made.
//
// A piece is [token, index, op, op, …]; the ops build the message in order:
//   ["o"] ["o",key]   an object begins (under `key` inside an object)
//   ["a"] ["a",key]   an array begins
//   ["s"] ["s",key]   a string begins; its text follows in "t" ops
//   ["m",{…}]         members of the object under way
//   ["e",[…]]         elements of the array under way
//   ["t","…"]         text of the string under way
//   ["c"]             what began last ends; the message is whole once its
//                     own object has ended
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::reply_pieces {

// Any thread. Whether the compact text of `value` has at most `bytes` bytes;
// stops writing as soon as it has more.
bool fits(const nlohmann::json& value, std::size_t bytes);

// Any thread. The scripts, for the page's own world, that hand the page the
// message of the reply to call `id` with `outcome`, in order: each
// window.__wrenbyReplyOps([token,index,…]), or, for a piece that names
// __proto__ or holds a \u escape, window.__wrenbyReplyText("[token,index,…]")
// with the piece's JSON text. A piece holds at most
// `piece_bytes` bytes of JSON (at least 64), more only where a key or a
// number cannot be cut. A value or failure text that passes `limit` bytes
// gives page_text::too_large instead: the failure to answer with.
Result<std::vector<std::string>> scripts(const nlohmann::json& id, const Outcome& outcome, std::uint64_t token,
                                         std::size_t piece_bytes, std::size_t limit);

// Any thread. The same for a reply whose value is the JSON text `value`, as
// json_scan reads it, written from that text as it stands (its keys in its
// own order, its numbers as written). Nothing when the text has what only the
// tree's writer cuts (a string longer than a piece) or passes `limit`: the
// caller writes the value's tree with scripts(), which then decides.
std::optional<std::vector<std::string>> scripts_of_text(const nlohmann::json& id, std::string_view value,
                                                        std::uint64_t token, std::size_t piece_bytes,
                                                        std::size_t limit);

}  // namespace wrenby::reply_pieces
