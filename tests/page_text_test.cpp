// The texts the page receives: a reply carries its value whole up to the
// bound and is refused with the size above it; a failure and an event line
// are bounded the same way; the reply's text is what the page has always
// read (keys in byte order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json_text.hpp"
#include "lib/page_text.hpp"

namespace wrenby::page_text {
namespace {

using nlohmann::json;

json read(const std::string& text) {
  auto parsed = json_text::parse(text);
  EXPECT_TRUE(parsed.ok()) << text.substr(0, 200);
  return parsed.ok() ? parsed.value() : json();
}

TEST(PageText, ReplyTextIsTheMessageInByteOrder) {
  struct Case {
    const char* what;
    json id;
    Outcome outcome;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"value", 7, Outcome(json{{"b", 1}, {"a", "甲"}}), R"({"id":7,"ok":true,"value":{"a":"甲","b":1}})"},
      {"null value", "e2e-1", Outcome(json(nullptr)), R"({"id":"e2e-1","ok":true,"value":null})"},
      {"failure", 8, Outcome(Failure{"读取失败: 无"}), R"({"error":"读取失败: 无","id":8,"ok":false})"},
      {"text to repair", 9, Outcome(json("a\xff")), "{\"id\":9,\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply(c.id, c.outcome), c.text) << c.what;
    // The same as writing the whole message as one value.
    json message = {{"id", c.id}, {"ok", c.outcome.ok()}};
    if (c.outcome.ok()) {
      message["value"] = c.outcome.value();
    } else {
      message["error"] = c.outcome.error();
    }
    EXPECT_EQ(reply(c.id, c.outcome), json_text::dump(message)) << c.what;
  }
}

// The real bound: a value just under it arrives whole, one just over it is
// refused with its size.
TEST(PageText, ReplyAboveTheBoundIsRefusedWithItsSize) {
  const std::size_t quotes = 2;
  const json under(std::string(kMaxPageText - quotes, 'x'));
  const json over(std::string(kMaxPageText - quotes + 1, 'x'));

  // Read by its frame: the whole string sits between the head and the end.
  const std::string head = R"({"id":1,"ok":true,"value":")";
  const std::string arrived = reply(1, Outcome(under));
  ASSERT_EQ(arrived.size(), head.size() + kMaxPageText - quotes + 2);
  EXPECT_EQ(arrived.compare(0, head.size(), head), 0);
  EXPECT_EQ(arrived.substr(arrived.size() - 3), "x\"}");

  json refused = read(reply(2, Outcome(over)));
  EXPECT_EQ(refused["id"], 2);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "结果过大（67108865 字节，上限 67108864 字节）");
  EXPECT_FALSE(refused.contains("value"));
}

TEST(PageText, BoundCountsTheWrittenTextOfAnyValue) {
  struct Case {
    const char* what;
    json value;
    std::size_t limit;
    bool arrives;
  };
  // Escapes count as written: a NUL is six bytes of text.
  const std::vector<Case> cases = {
      {"array at the bound", json::array({1, 2, 3}), 7, true},
      {"array a byte over", json::array({1, 2, 3}), 6, false},
      {"escapes counted as written", json(std::string(4, '\0')), 26, true},
      {"escapes a byte over", json(std::string(4, '\0')), 25, false},
      {"nested object", json{{"a", {{"b", std::string(100, 'y')}}}}, 50, false},
  };
  for (const auto& c : cases) {
    json message = read(reply(3, Outcome(c.value), c.limit));
    EXPECT_EQ(message["ok"], c.arrives) << c.what;
    if (c.arrives) {
      EXPECT_EQ(message["value"], c.value) << c.what;
    } else {
      const std::string size = std::to_string(json_text::dump(c.value).size());
      EXPECT_EQ(message["error"], too_large(json_text::dump(c.value).size(), c.limit)) << c.what;
      EXPECT_NE(message["error"].get<std::string>().find("（" + size + " 字节"), std::string::npos) << c.what;
    }
  }
}

TEST(PageText, FailuresAndEventLinesAreBoundedToo) {
  json failed = read(reply(4, Outcome(Failure{std::string(20, 'e')}), 10));
  EXPECT_EQ(failed["error"], too_large(20, 10));
  EXPECT_EQ(refusal(Outcome(Failure{"无效的调用"}), 15), "无效的调用");
  EXPECT_EQ(refusal(Outcome(Failure{"无效的调用"}), 14), too_large(15, 14));

  EXPECT_EQ(event("atom:log", "行\n", 10), R"(["atom:log","行\n"])");
  EXPECT_EQ(read(event("atom:log", std::string(11, 'l'), 10)), json::array({"atom:log", line_too_large(11, 10)}));
  EXPECT_EQ(line_too_large(11, 10), "输出行过大（11 字节，上限 10 字节）");
}

TEST(PageText, BoundedAppendKeepsWhatWasThere) {
  std::string out = "head:";
  auto kept = json_text::append_bounded(out, json::array({"甲", 1}), 5 + 9);
  EXPECT_TRUE(kept.kept);
  EXPECT_EQ(out, R"(head:["甲",1])");
  EXPECT_EQ(kept.bytes, 9u);

  std::string full = "head:";
  auto counted = json_text::append_bounded(full, json(std::string(1000, 'z')), 100);
  EXPECT_FALSE(counted.kept);
  EXPECT_EQ(counted.bytes, 1002u);
  EXPECT_EQ(full, "head:");
}

}  // namespace
}  // namespace wrenby::page_text
