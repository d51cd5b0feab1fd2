// Reading and writing outside JSON text: values of any kind, the depth limit,
// and failures that come back as text instead of exceptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json_text.hpp"

namespace wrenby::json_text {
namespace {

using nlohmann::json;

// With the object opener the innermost level has no value: depth 2 gives {"k":{"k":}}. Such text
// is malformed as well as deep, so it suits only the failure cases.
std::string nested(std::size_t depth, const std::string& open = "[", const std::string& close = "]") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonText, ReadsOneValueOfAnyKind) {
  struct Case {
    const char* what;
    std::string text;
    json value;
  };
  // The length given with the NUL text keeps all three bytes; without it the string would end at
  // the NUL.
  const std::vector<Case> cases = {
      {"object, keys in byte order", R"( {"b":1,"a":[true,null]} )", json{{"a", {true, nullptr}}, {"b", 1}}},
      {"number", "42", json(42)},
      {"text with an escaped NUL", R"("a\u0000b")", json(std::string("a\0b", 3))},
      {"the deepest value allowed", nested(kMaxDepth), json::parse(nested(kMaxDepth))},
  };
  for (const auto& c : cases) {
    auto got = parse(c.text);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    EXPECT_EQ(got.value(), c.value) << c.what;
  }
  // Objects count as levels like arrays.
  std::string deepest_objects;
  // Starts at 1 because the innermost {} is a level too: with a limit of 512, 511 openers and the
  // {} make exactly 512.
  for (std::size_t i = 1; i < kMaxDepth; ++i) deepest_objects += R"({"k":)";
  deepest_objects += "{}" + std::string(kMaxDepth - 1, '}');
  EXPECT_TRUE(parse(deepest_objects).ok());
}

TEST(JsonText, FailuresAreTheReadersTextNeverAnException) {
  struct Case {
    const char* what;
    std::string text;
    std::string part;  // a part of the failure text
  };
  // The deep objects are also malformed at their centre, yet the depth is what must be reported,
  // as the limit is met before the reader gets there. Explicit lengths keep the raw NULs in the
  // texts.
  const std::vector<Case> cases = {
      {"nothing", "", "parse error"},
      {"trailing text", "{} x", "parse error"},
      {"cut short", R"({"a":)", "parse error"},
      {"a number too large to represent", "[2e508]", "number overflow"},
      {"a lone surrogate escape", R"(["\ud800"])", "surrogate"},
      {"a raw NUL after the value", std::string("{}\0", 3), "parse error"},
      {"a raw NUL inside a text", std::string("\"a\0b\"", 5), "parse error"},
      {"bytes that are not UTF-8", "\"\xff\"", "parse error"},
      {"one level too deep", nested(kMaxDepth + 1), "nesting deeper than 512 levels"},
      {"far too deep", nested(50'000), "nesting deeper than 512 levels"},
      {"deep objects", nested(2'000, R"({"k":)", "}"), "nesting deeper than 512 levels"},
  };
  for (const auto& c : cases) {
    auto got = parse(c.text);
    ASSERT_FALSE(got.ok()) << c.what;
    // Only a part is compared, since the full text holds positions and wording of the JSON
    // library.
    EXPECT_NE(got.error().find(c.part), std::string::npos) << c.what << ": " << got.error();
  }
}

TEST(JsonText, DumpIsCompactAndWritesBadBytesAsReplacementCharacters) {
  EXPECT_EQ(dump(json{{"b", 1}, {"a", "中"}}), R"({"a":"中","b":1})");
  // The single byte FF becomes the three bytes of U+FFFD, where the library's default dump would
  // throw.
  EXPECT_EQ(dump(json(std::string("x\xff", 2))), "\"x\xEF\xBF\xBD\"");
  // The deepest value that can be read can also be written back unchanged.
  EXPECT_EQ(dump(json::parse(nested(kMaxDepth))), nested(kMaxDepth));
}

}  // namespace
}  // namespace wrenby::json_text
