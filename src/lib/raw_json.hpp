// A command's answer kept as the JSON text it came in, for an answer of
// megabytes that goes to the page as it is (reply_pieces::scripts_of_text):
// a tree of it would cost more than everything else done with it. It rides
// in the outcome as a binary value of its own subtype, which nothing the
// page is sent carries otherwise; whatever needs the tree takes it from
// materialized().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby::raw_json {

inline constexpr std::uint64_t kSubtype = 0x52;

// Any thread. The text of `parts` one after the other, one JSON value that
// json_scan reads, as a value.
nlohmann::json wrap(std::initializer_list<std::string_view> parts);

// Any thread. The text a wrapped value holds; nothing for any other value.
std::optional<std::string_view> text_of(const nlohmann::json& value);

// Any thread. `outcome` with a wrapped value read into its tree.
Outcome materialized(Outcome outcome);

}  // namespace wrenby::raw_json
