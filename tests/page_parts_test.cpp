// A long text cut into the scripts that hand it to the page: every piece is
// whole UTF-8 and at most a piece long, the pieces join to the text, and
// each script names its token, its place and the count.
#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/json_text.hpp"
#include "lib/page_parts.hpp"

namespace wrenby::page_parts {
namespace {

struct Part {
  std::uint64_t token;
  std::size_t index;
  std::size_t count;
  std::string piece;
};

Part read(const std::string& script) {
  static const std::regex form(R"(^window\.__wrenbyPart && window\.__wrenbyPart\((\d+),(\d+),(\d+),(".*")\);$)");
  std::smatch m;
  EXPECT_TRUE(std::regex_match(script, m, form)) << script.substr(0, 120);
  if (m.empty()) return {};
  auto piece = json_text::parse(m[4].str());
  EXPECT_TRUE(piece.ok());
  return Part{std::stoull(m[1]), std::stoul(m[2]), std::stoul(m[3]),
              piece.ok() ? piece.value().get<std::string>() : ""};
}

TEST(PageParts, PiecesJoinToTheTextAndNeverCutACharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t piece_bytes;
    std::size_t count;
  };
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "案件";  // 600 bytes of three-byte characters
  const std::vector<Case> cases = {
      {"ascii, exact pieces", std::string(30, 'a'), 10, 3},
      {"ascii, a short last piece", std::string(31, 'a'), 10, 4},
      {"three-byte characters cut before a whole one", chinese, 100, 7},
      {"four-byte characters", std::string(10, 'x') + "\xF0\x9F\x98\x80" + std::string(10, 'y'), 12, 3},
      {"quotes and controls escaped", "\"\\\n\t\x01</script>", 4, 4},
      {"empty", "", 10, 1},
  };
  for (const auto& c : cases) {
    auto out = scripts(c.text, 42, c.piece_bytes);
    ASSERT_EQ(out.size(), c.count) << c.what;
    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
      Part p = read(out[i]);
      EXPECT_EQ(p.token, 42u) << c.what;
      EXPECT_EQ(p.index, i) << c.what;
      EXPECT_EQ(p.count, out.size()) << c.what;
      EXPECT_LE(p.piece.size(), c.piece_bytes) << c.what;
      EXPECT_TRUE(g_utf8_validate(p.piece.data(), static_cast<gssize>(p.piece.size()), nullptr)) << c.what;
      joined += p.piece;
    }
    EXPECT_EQ(joined, c.text) << c.what;
  }
}

TEST(PageParts, TokensAreNeverReusedAndEventsAreDeliveredByToken) {
  const auto first = next_token();
  const auto second = next_token();
  EXPECT_NE(first, second);
  EXPECT_EQ(deliver_events(7), "window.__wrenbyDeliverParts && window.__wrenbyDeliverParts(7);");
}

}  // namespace
}  // namespace wrenby::page_parts
