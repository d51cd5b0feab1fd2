// A long reply written as pieces of whole JSON: read back op by op, the
// pieces build the reply's message exactly; each piece stays within its
// size unless a key or a number cannot be cut; a value past the limit is
// refused with the size of its text.
#include <glib.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/json_text.hpp"
#include "lib/page_text.hpp"
#include "lib/reply_pieces.hpp"

namespace wrenby::reply_pieces {
namespace {

using nlohmann::json;

// The piece's JSON text, out of its script: the script's argument as it
// stands, or the text of its string literal; `as_text` says which.
std::string piece_of(const std::string& script, bool* as_text = nullptr) {
  // The class of space and non-space characters also matches line breaks, which a dot does not; a
  // piece cut from indented JSON may contain them.
  static const std::regex value_form(R"(^window\.__wrenbyReplyOps\((\[[\s\S]*\])\);$)");
  // A dot is enough here, since line breaks inside the literal are written as escapes.
  static const std::regex text_form(R"(^window\.__wrenbyReplyText\((".*")\);$)");
  std::smatch m;
  if (std::regex_match(script, m, value_form)) {
    if (as_text) *as_text = false;
    return m[1].str();
  }
  const bool matched = std::regex_match(script, m, text_form);
  EXPECT_TRUE(matched) << script.substr(0, 120);
  if (!matched) return "";
  if (as_text) *as_text = true;
  // The literal holds no escape but \" \\ \n \r, so it reads as a JSON string.
  auto literal = json_text::parse(m[1].str());
  EXPECT_TRUE(literal.ok()) << literal.error();
  return literal.ok() ? literal.value().get<std::string>() : "";
}

// Builds the message from the ops of the pieces, as the page does.
struct Reader {
  // One container or string still open. The kind is o, a or s; text is used for s alone, value for
  // the other two. The key is the name under which the finished value goes into its parent, and is
  // set exactly when that parent is an object.
  struct Frame {
    char kind;
    json value;
    std::string text;
    std::optional<std::string> key;
  };
  std::vector<Frame> stack;
  std::optional<json> message;

  // The ops o, a and s open a frame, m adds members to an open object, e adds elements to an open
  // array, t adds text to an open string, and c closes the innermost frame. So o, m with id 4, a
  // with key value, e with 1 and 2, c, c build an object with id 4 and value [1,2]. The function
  // returns void because the ASSERT macros need it, and a failed one skips the rest of the op.
  void apply(const json& op) {
    ASSERT_TRUE(op.is_array() && !op.empty() && op[0].is_string()) << op.dump();
    ASSERT_FALSE(message) << "an op after the message ended: " << op.dump();
    const std::string name = op[0].get<std::string>();
    if (name == "o" || name == "a" || name == "s") {
      Frame f{name[0], name == "o" ? json::object() : json::array(), "", std::nullopt};
      if (op.size() > 1) f.key = op[1].get<std::string>();
      // A key without an enclosing object, or a member without a key, would leave no place to put
      // the value when the frame closes.
      ASSERT_EQ(f.key.has_value(), !stack.empty() && stack.back().kind == 'o') << op.dump();
      stack.push_back(std::move(f));
    } else if (name == "m") {
      ASSERT_TRUE(!stack.empty() && stack.back().kind == 'o' && op[1].is_object()) << op.dump();
      for (auto it = op[1].begin(); it != op[1].end(); ++it) stack.back().value[it.key()] = it.value();
    } else if (name == "e") {
      ASSERT_TRUE(!stack.empty() && stack.back().kind == 'a' && op[1].is_array()) << op.dump();
      for (const auto& e : op[1]) stack.back().value.push_back(e);
    } else if (name == "t") {
      ASSERT_TRUE(!stack.empty() && stack.back().kind == 's' && op[1].is_string()) << op.dump();
      // A string cut over several pieces is joined here in the order of its ops.
      stack.back().text += op[1].get<std::string>();
    } else {
      ASSERT_EQ(name, "c");
      ASSERT_FALSE(stack.empty());
      // The frame is moved out before the pop, which destroys the element on the stack.
      Frame f = std::move(stack.back());
      stack.pop_back();
      json value = f.kind == 's' ? json(f.text) : std::move(f.value);
      // Closing the outermost frame completes the message; from then on apply accepts no further
      // op.
      if (stack.empty()) {
        message = std::move(value);
      } else if (f.key) {
        stack.back().value[*f.key] = std::move(value);
      } else {
        stack.back().value.push_back(std::move(value));
      }
    }
  }
};

struct Read {
  json message;
  std::vector<std::size_t> sizes;  // each piece's JSON bytes
};

// Reads the scripts in order through one Reader, since a container opened in one piece may be
// closed in a later one. A piece is an array of the token, its index counted from 0, and at least
// one op, hence the minimum size of 3.
Read read_all(const std::vector<std::string>& scripts, std::uint64_t token) {
  Reader reader;
  Read out;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const std::string text = piece_of(scripts[i]);
    out.sizes.push_back(text.size());
    // A cut through the middle of a multi-byte character would leave both pieces invalid, even
    // though joining them would give the right bytes again.
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
    auto piece = json_text::parse(text);
    EXPECT_TRUE(piece.ok() && piece.value().is_array() && piece.value().size() >= 3) << text.substr(0, 200);
    if (!piece.ok()) continue;
    EXPECT_EQ(piece.value()[0], token);
    EXPECT_EQ(piece.value()[1], i);
    for (std::size_t op = 2; op < piece.value().size(); ++op) reader.apply(piece.value()[op]);
  }
  // An unclosed frame at the end means ops are missing; the null message returned then fails the
  // caller's comparison too.
  EXPECT_TRUE(reader.message.has_value()) << "the message never ended";
  out.message = reader.message.value_or(json());
  return out;
}

json board(int cases) {
  json list = json::array();
  for (int i = 0; i < cases; ++i) {
    list.push_back(
        {{"party_id", "P" + std::to_string(i)}, {"name", "债务人" + std::to_string(i)}, {"amount", i * 1.5}});
  }
  return {{"cases", list}, {"tables", {{"合同", json::array({1, "行", nullptr})}, {"totals", {{"cases", cases}}}}}};
}

TEST(ReplyPieces, PiecesBuildTheMessageAndStayWithinTheirSize) {
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += "案件abc\xC3\xA9\xF0\x9F\x98\x80\"\\\n\x01";
  json deep = "bottom";
  // Arrays and objects alternate over 40 levels, and every object carries a second member, so
  // there is still something to write after each inner value closes.
  for (int i = 0; i < 40; ++i) deep = i % 2 ? json{{"k", deep}, {"pad", std::string(30, 'x')}} : json::array({deep, i});
  struct Case {
    const char* what;
    json id;
    Outcome outcome;
    std::size_t piece_bytes;
    // False waives the size check: a key of 300 bytes cannot fit into a piece of 100, and a key is
    // not cut.
    bool cut_everywhere;  // no key or number longer than a piece
  };
  const std::vector<Case> cases = {
      {"a dashboard in pieces of many cases", 4, Outcome(board(500)), 4096, true},
      {"a dashboard in pieces of one case or less", "call-7", Outcome(board(40)), 64, true},
      {"a long string of every kind of character, escapes that grow sixfold", 5, Outcome(json(mixed)), 100, true},
      {"deep nesting", 6, Outcome(deep), 80, true},
      {"empty containers and scalars", 7,
       Outcome(json::array({json::array(), json::object(), 0, -1.5e-7, true, nullptr, ""})), 64, true},
      {"a key longer than a piece", 8, Outcome(json{{std::string(300, 'k'), 1}, {"b", std::string(300, 'v')}}), 100,
       false},
      {"a long failure", 9, Outcome(Failure{std::string(2000, 'x') + "失败"}), 128, true},
  };
  for (const auto& c : cases) {
    // The token 21 must come back at the head of each piece, where read_all compares it.
    auto scripts = reply_pieces::scripts(c.id, c.outcome, 21, c.piece_bytes, page_text::kMaxPageText);
    ASSERT_TRUE(scripts.ok()) << c.what << ": " << scripts.error();
    Read read = read_all(scripts.value(), 21);
    // A failure carries error in place of value. The comparison ignores the order in which members
    // were written.
    const json expected = c.outcome.ok() ? json{{"id", c.id}, {"ok", true}, {"value", c.outcome.value()}}
                                         : json{{"error", c.outcome.error()}, {"id", c.id}, {"ok", false}};
    EXPECT_EQ(read.message, expected) << c.what;
    // A reply that went out as a single piece would pass the other checks without any cut having
    // been made.
    EXPECT_GT(read.sizes.size(), 1u) << c.what;
    for (std::size_t size : read.sizes) {
      if (c.cut_everywhere) EXPECT_LE(size, c.piece_bytes) << c.what;
    }
  }
}

TEST(ReplyPieces, PiecesWrittenFromAValuesTextBuildTheSameMessage) {
  json deep = "bottom";
  for (int i = 0; i < 40; ++i) deep = i % 2 ? json{{"k", deep}, {"pad", std::string(30, 'x')}} : json::array({deep, i});
  struct Case {
    const char* what;
    json value;
    int indent;  // of the text (-1: compact)
    std::size_t piece_bytes;
    // False expects nullopt: a string longer than a piece, such as 150 bytes against 64, is not
    // cut by this writer. A long key is no such obstacle, and the number under it is still
    // written.
    bool written;  // else left to the tree's writer
  };
  const std::vector<Case> cases = {
      {"a dashboard in pieces of many cases", board(500), -1, 4096, true},
      {"a dashboard in pieces of one case or less", board(40), -1, 64, true},
      {"a dashboard spread over lines", board(60), 2, 256, true},
      {"deep nesting", deep, -1, 80, true},
      {"empty containers and scalars",
       json::array({json::array(), json::object(), 0, -1.5e-7, true, nullptr, "", std::string(150, 'y')}), -1, 64,
       false},
      {"scalars and empty containers that fit", json::array({json::array(), json::object(), 0, -1.5e-7, true, nullptr}),
       1, 64, true},
      {"a number under a key longer than a piece", json{{std::string(300, 'k'), 1}, {"b", "v"}}, -1, 100, true},
      {"a string longer than a piece", json{{"a", 1}, {"b", std::string(300, 'v')}}, -1, 100, false},
  };
  for (const auto& c : cases) {
    // The text is cut as it stands, so the indented cases carry spaces and line breaks into the
    // pieces.
    const std::string text = c.value.dump(c.indent);
    auto scripts = reply_pieces::scripts_of_text("call-3", text, 22, c.piece_bytes, page_text::kMaxPageText);
    ASSERT_EQ(scripts.has_value(), c.written) << c.what;
    if (!scripts) continue;
    Read read = read_all(*scripts, 22);
    EXPECT_EQ(read.message, (json{{"id", "call-3"}, {"ok", true}, {"value", c.value}})) << c.what;
    EXPECT_GT(read.sizes.size(), 1u) << c.what;
    for (std::size_t size : read.sizes) {
      if (c.indent < 0 && c.value.is_array()) EXPECT_LE(size, c.piece_bytes) << c.what;
    }
  }
  const std::string text = board(200).dump();
  // Past the limit this function answers with an empty optional and no error text, the same answer
  // as for a string it does not cut.
  EXPECT_FALSE(reply_pieces::scripts_of_text(1, text, 2, 512, text.size() - 1)) << "past the limit";
  EXPECT_TRUE(reply_pieces::scripts_of_text(1, text, 2, 512, text.size() + 4096)) << "within it";
}

TEST(ReplyPieces, APieceIsItsScriptsArgumentUnlessItNamesProtoOrHoldsAnEscape) {
  // In an object literal "__proto__" sets the prototype, also spelt with an
  // escape; JSON makes it a member. Such a piece goes as text.
  struct Case {
    const char* what;
    std::string text;  // the value's JSON text
    bool as_text;
  };
  // Two paddings of 40 bytes and the member between them exceed the 96 bytes of a piece, so each
  // text is spread over several. The form is therefore chosen piece by piece: one reply may mix
  // both.
  const std::string pad(40, 'p');
  const Case cases[] = {
      {"plain members", R"({"a":")" + pad + R"(","b":[1,2,3],"c":")" + pad + R"("})", false},
      {"a __proto__ key", R"({"a":")" + pad + R"(","__proto__":{"x":1},"c":")" + pad + R"("})", true},
      {"__proto__ spelt with an escape", R"({"a":")" + pad + R"(","\u005f_proto__":{"x":1},"c":")" + pad + R"("})",
       true},
      {"an escaped control character", R"({"a":")" + pad + R"(","b":"\u0001","c":")" + pad + R"("})", true},
  };
  for (const auto& c : cases) {
    auto scripts = reply_pieces::scripts_of_text(1, c.text, 9, 96, page_text::kMaxPageText);
    ASSERT_TRUE(scripts) << c.what;
    bool any_text = false;
    for (const auto& script : *scripts) {
      bool as_text = false;
      const std::string piece = piece_of(script, &as_text);
      // The expectation is worked out from the piece's own text. The key spelt with an escape does
      // not contain the plain name, but it is caught by its backslash and u. Comparing for
      // equality checks both directions, so a harmless piece sent as text fails as well.
      const bool risky = piece.find("__proto__") != std::string::npos || piece.find("\\u") != std::string::npos;
      EXPECT_EQ(as_text, risky) << c.what << ": " << piece;
      any_text = any_text || as_text;
    }
    EXPECT_EQ(any_text, c.as_text) << c.what;
    // Parsed as JSON, the key is an ordinary member, so the rebuilt value must still contain it.
    EXPECT_EQ(read_all(*scripts, 9).message["value"], json::parse(c.text)) << c.what;
  }
}

TEST(ReplyPieces, AValuePastTheLimitIsRefusedWithTheSizeOfItsText) {
  const json value = board(200);
  // The limit is measured against the compact text of the value alone. Tokens, indexes and op
  // names make the pieces longer in total, but do not count towards it.
  const std::size_t bytes = json_text::dump(value).size();
  struct Case {
    const char* what;
    std::size_t limit;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"one byte short", bytes - 1, true},
      {"exactly the limit, though the pieces hold more", bytes, false},
  };
  for (const auto& c : cases) {
    auto scripts = reply_pieces::scripts(1, Outcome(value), 2, 512, c.limit);
    if (c.refused) {
      ASSERT_FALSE(scripts.ok()) << c.what;
      // The error names the full size of the text and not the point where writing stopped, so the
      // size has to be known even for a refused value.
      EXPECT_EQ(scripts.error(), page_text::too_large(bytes, c.limit)) << c.what;
    } else {
      ASSERT_TRUE(scripts.ok()) << c.what;
      EXPECT_EQ(read_all(scripts.value(), 2).message["value"], value) << c.what;
    }
  }
}

// The limit is inclusive: a text of exactly that many bytes fits, and one byte less is too little.
// The size counts bytes, not characters, which matters for the Chinese character in the value.
TEST(ReplyPieces, FitsCountsTheCompactText) {
  const json value = {{"a", "案"}, {"b", json::array({1, 2})}};
  const std::size_t bytes = json_text::dump(value).size();
  EXPECT_TRUE(fits(value, bytes));
  EXPECT_FALSE(fits(value, bytes - 1));
}

}  // namespace
}  // namespace wrenby::reply_pieces
