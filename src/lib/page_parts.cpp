#include "lib/page_parts.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "lib/json_text.hpp"

namespace wrenby::page_parts {
namespace {

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the piece that starts at `start` ends: at most `piece_bytes` on, and
// never inside a character (a piece must be valid UTF-8 on its own).
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t piece_bytes) {
  std::size_t end = start + piece_bytes;
  if (end >= text.size()) return text.size();
  std::size_t cut = end;
  while (cut > start && continues_character(text[cut])) --cut;
  return cut > start ? cut : end;
}

}  // namespace

std::uint64_t next_token() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::vector<std::string> scripts(std::string_view text, std::uint64_t token, std::size_t piece_bytes) {
  std::vector<std::size_t> cuts;
  for (std::size_t start = 0; start < text.size();) {
    start = piece_end(text, start, piece_bytes);
    cuts.push_back(start);
  }
  if (cuts.empty()) cuts.push_back(0);
  const std::string head = "window.__wrenbyPart && window.__wrenbyPart(" + std::to_string(token) + ",";
  const std::string count = "," + std::to_string(cuts.size()) + ",";
  std::vector<std::string> out;
  out.reserve(cuts.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // A JSON string is a JavaScript string literal as well.
    const nlohmann::json piece(std::string(text.substr(start, cuts[i] - start)));
    out.push_back(head + std::to_string(i) + count + json_text::dump(piece) + ");");
    start = cuts[i];
  }
  return out;
}

std::string deliver_events(std::uint64_t token) {
  return "window.__wrenbyDeliverParts && window.__wrenbyDeliverParts(" + std::to_string(token) + ");";
}

}  // namespace wrenby::page_parts
