/*
 * Packs JSON text into a binary value tagged with kSubtype and gives it back, as a view or as a
 * tree.
 */
#include "lib/raw_json.hpp"

#include "lib/free_memory.hpp"
#include "lib/json_text.hpp"

namespace wrenby::raw_json {

nlohmann::json wrap(std::initializer_list<std::string_view> parts) {
  std::size_t bytes = 0;
  for (auto part : parts) bytes += part.size();
  std::vector<std::uint8_t> text;
  text.reserve(bytes);
  // Comes after reserve, so that the range passed is the buffer the inserts below fill without
  // moving it.
  memory::prefer_huge_pages(text.data(), text.capacity());
  for (auto part : parts) text.insert(text.end(), part.begin(), part.end());
  return nlohmann::json::binary(std::move(text), static_cast<std::uint8_t>(kSubtype));
}

std::optional<std::string_view> text_of(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kSubtype) return std::nullopt;
  // The view points into `value` and lasts no longer than its bytes do.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Outcome materialized(Outcome outcome) {
  if (!outcome.ok()) return outcome;
  auto text = text_of(outcome.value());
  if (!text) return outcome;
  return json_text::parse(*text);
}

}  // namespace wrenby::raw_json
