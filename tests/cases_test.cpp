// The readers of a case's data files, through the command table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "commands/file_text.hpp"
#include "lib/dispatcher.hpp"
#include "lib/json_text.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using wrenby::Outcome;

namespace {

// Each test gets its own empty output folder with files/ below it, and calls go through a
// dispatcher holding the real command table. Tests write a party's files with put() and read them
// back with call().
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps two runs of this binary apart. Tests of one process share the path, so the
    // folder is removed first in case an earlier run left something behind.
    out_ = fs::temp_directory_path() / ("wrenby-cases-" + std::to_string(::getpid()));
    fs::remove_all(out_);
    fs::create_directories(out_ / "files");
  }
  void TearDown() override { fs::remove_all(out_); }

  void put(const std::string& party, const std::string& name, const std::string& bytes) {
    fs::create_directories(out_ / "files" / party);
    // Binary mode and the string's own length keep every byte as given, NULs included. The
    // temporary stream closes at the end of the statement, so the file is complete before a reader
    // opens it.
    std::ofstream(out_ / "files" / party / name, std::ios::binary) << bytes;
  }

  // The readers answer from a worker, so that a large file never holds the window.
  Outcome call_with(const std::string& command, const json& args) {
    // The answer comes through a callback, so the test thread waits on the future. That wait is
    // also what lets the lambda hold `reply` by reference; a command that never answered would
    // hang here.
    std::promise<Outcome> reply;
    auto got = reply.get_future();
    dispatcher_.dispatch(command, args, [&reply](Outcome o) { reply.set_value(std::move(o)); });
    return got.get();
  }
  Outcome call(const std::string& command, const std::string& party) {
    return call_with(command, json{{"partyId", party}, {"output", out_.string()}});
  }

  fs::path out_;
  wrenby::testing::FakeApp app_;
  wrenby::python::StopControls stops_;
  wrenby::Services services_{app_, stops_};
  wrenby::testing::TestRuntime runtime_{1};
  // Declared last because it is built from the services and the runtime, and the services from the
  // app and the stop controls. Members are built in this order and destroyed in reverse, so the
  // dispatcher goes first.
  wrenby::Dispatcher dispatcher_{services_, runtime_.io().get_executor(), wrenby::command_table(),
                                 wrenby::batch_runs::run_ended};
};

}  // namespace

// Three cases: the older key alone is renamed, a file holding both keys keeps both unchanged, and
// an array is left alone even though one of its elements has the old key's text.
TEST_F(Batch, ReadIndexRenamesTheOlderKeyOnlyInTheAnswer) {
  put("P1", "index.json", R"({"甲方识别码":"P1","被告名称":"张三"})");
  put("P2", "index.json", R"({"案件识别码":"new","甲方识别码":"old"})");
  put("P3", "index.json", R"(["甲方识别码"])");
  EXPECT_EQ(call("read_index", "P1").value(), json::parse(R"({"案件识别码":"P1","被告名称":"张三"})"));
  EXPECT_EQ(call("read_index", "P2").value(), json::parse(R"({"案件识别码":"new","甲方识别码":"old"})"));
  EXPECT_EQ(call("read_index", "P3").value(), json::parse(R"(["甲方识别码"])"));
  // Read straight from disk, since read_index would show the new name whether or not the file had
  // been changed.
  std::ifstream in(out_ / "files/P1/index.json");
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(stored.find("甲方识别码"), std::string::npos) << "the file must not be rewritten";
}

// Three readers answer with parsed JSON. The storyline reader answers with its text as one string,
// the final line feed included.
TEST_F(Batch, ReadersAnswerValuesAndTexts) {
  put("P1", "checks.json", R"({"ok":true,"items":[1,2]})");
  put("P1", "jurisdiction.json", R"({"court":"某某区人民法院"})");
  put("P1", "storyline.md", "# 经过\n\n借款人逾期。\n");
  EXPECT_EQ(call("read_checks", "P1").value(), json::parse(R"({"ok":true,"items":[1,2]})"));
  EXPECT_EQ(call("read_jurisdiction", "P1").value()["court"], "某某区人民法院");
  EXPECT_EQ(call("read_storyline", "P1").value(), "# 经过\n\n借款人逾期。\n");
}

// The texts tell two stages apart: a file that cannot be read, or is not UTF-8, gets the "读"
// prefix, and one that is read but is no valid JSON gets "解析".
TEST_F(Batch, ReaderFailures) {
  put("P1", "checks.json", "{\"ok\": tru");
  put("P1", "storyline.md", std::string("bad \xff\xfe bytes"));
  // An empty file counts as a parse failure, not as an empty value.
  put("P1", "index.json", "");
  struct Case {
    std::string command, party, prefix;
  };
  const std::vector<Case> cases = {
      {"read_index", "NOPE", "读 index.json 失败: No such file or directory"},
      {"read_checks", "NOPE", "读 checks.json 失败: No such file or directory"},
      {"read_jurisdiction", "NOPE", "读 jurisdiction.json 失败: No such file or directory"},
      {"read_storyline", "NOPE", "读 storyline.md 失败: No such file or directory"},
      {"read_checks", "P1", "解析 checks.json 失败: "},
      {"read_index", "P1", "解析 index.json 失败: "},
      {"read_storyline", "P1", "读 storyline.md 失败: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto got = call(c.command, c.party);
    ASSERT_FALSE(got.ok()) << c.command;
    // rfind with position 0 can only match at the start, so this is a prefix test; the parser's
    // own words after it are left open.
    EXPECT_EQ(got.error().rfind(c.prefix, 0), 0u) << c.command << ": " << got.error();
  }
}

// With ".." the path would be files/../storyline.md, which is the file planted here. The rule goes
// by the text of the identifier: "x..y" is refused as well, though as a plain name it would stay
// inside files/.
TEST_F(Batch, IdentifiersThatWouldLeaveTheCaseFolderAreRefused) {
  // A storyline outside files/ that a bad identifier could reach.
  std::ofstream(out_ / "storyline.md") << "secret";
  for (std::string bad : {"", ".", "..", "../files", "a/b", "a\\b", "x..y"}) {
    auto got = call("read_storyline", bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error(), "读 storyline.md 失败: 非法的标识: " + bad);
  }
}

TEST_F(Batch, MissingArgumentsAreNamed) {
  // Only partyId is missing, so the answer has to name that key; the output value never gets used
  // as a folder.
  Outcome got = call_with("read_checks", json{{"output", "x"}});
  EXPECT_EQ(got.error(),
            "invalid args `partyId` for command `read_checks`: command read_checks missing required key partyId");
}

// Files no step would write, each read to its own clear answer; the answers
// can all be written back to the page, and the readers go on answering.
TEST_F(Batch, HostileFilesGetTheirOwnAnswersAndNothingCrashes) {
  // The reader's bound is 512 levels. This text is far above it and must be refused, while the
  // next one sits exactly on it and must come back unchanged.
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');  // 100 KB, valid JSON
  const std::string deepest = std::string(512, '[') + std::string(512, ']');
  put("P1", "index.json", deep);
  // The largest double is about 1.8e308, so this number is correct JSON that has no finite value
  // to store.
  put("P1", "checks.json", R"({"n":[2e508]})");
  // The length is given because a string built from the bare literal would end at the NUL. The
  // object takes 13 bytes, so the NUL is byte 14, the position the expected text names, counted
  // from 1.
  put("P1", "jurisdiction.json", std::string("{\"court\":\"x\"}\0", 14));
  // 3 + 1 + 3 + 1 = 8 bytes. In plain text a NUL is an ordinary character, so this one is answered
  // and not refused.
  put("P1", "storyline.md", std::string("前\0后\n", 8));
  put("P2", "index.json", deepest);
  // Seven bytes come before the NUL, hence "byte 8" in the expected text, even though it lies
  // inside a JSON string.
  put("P2", "checks.json", std::string("{\"a\":\"x\0y\"}", 11));
  struct Case {
    std::string command, party;
    bool ok;
    std::string text;  // the failure text, or the answer's JSON text
  };
  const std::vector<Case> cases = {
      {"read_index", "P1", false, "解析 index.json 失败: nesting deeper than 512 levels"},
      {"read_checks", "P1", false,
       "解析 checks.json 失败: [json.exception.out_of_range.406] number overflow parsing '2e508'"},
      {"read_jurisdiction", "P1", false,
       "解析 jurisdiction.json 失败: parse error at byte 14: a NUL character is not valid in JSON text"},
      {"read_storyline", "P1", true, json(std::string("前\0后\n", 8)).dump()},
      {"read_index", "P2", true, deepest},
      {"read_checks", "P2", false,
       "解析 checks.json 失败: parse error at byte 8: a NUL character is not valid in JSON text"},
  };
  for (const auto& c : cases) {
    auto got = call(c.command, c.party);
    ASSERT_EQ(got.ok(), c.ok) << c.command << " " << c.party << ": " << (got.ok() ? got.value().dump() : got.error());
    // An answer is compared by its written text, so being able to write it out again, 512 levels
    // deep, is part of the check.
    EXPECT_EQ(got.ok() ? wrenby::json_text::dump(got.value()) : got.error(), c.text) << c.command << " " << c.party;
  }
  // After all those refusals the same dispatcher still has to answer an ordinary file.
  put("P3", "checks.json", R"({"ok":true})");
  EXPECT_EQ(call("read_checks", "P3").value(), json::parse(R"({"ok":true})"));
}

// A file of `size` bytes: `head`, then blanks up to the size when `fill`,
// else a hole the reader would have to read as zeros.
void write_sized(const fs::path& p, const std::string& head, std::uintmax_t size, bool fill) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << head;
  // Needs size to be at least head.size(), as the subtraction is unsigned and would wrap. Blanks
  // after a JSON value are allowed, so the padded file still parses to the value of `head`.
  if (fill) out << std::string(size - head.size(), ' ');
  // Closed before the resize, so that no buffered bytes reach the file after its size is set.
  out.close();
  fs::resize_file(p, size);
}

// Every reader refuses a file above the limit before reading it, with its own
// read text naming the size; a file of exactly the limit is read.
TEST_F(Batch, FilesAboveTheSizeLimitAreRefusedUnread) {
  const std::uintmax_t limit = wrenby::kMaxReadBytes;
  struct Case {
    std::string command, file, head;
  };
  const std::vector<Case> cases = {
      {"read_index", "index.json", R"({"案件识别码":"P1"})"},
      {"read_checks", "checks.json", R"({"ok":true})"},
      {"read_jurisdiction", "jurisdiction.json", R"({"court":"x"})"},
      {"read_storyline", "storyline.md", "# 经过"},
  };
  for (const auto& c : cases) {
    // Padded with blanks, not a hole, because this file really is read and zeros would be refused
    // as NUL characters.
    write_sized(out_ / "files" / "UNDER" / c.file, c.head, limit, true);
    auto under = call(c.command, "UNDER");
    ASSERT_TRUE(under.ok()) << c.command << ": " << under.error();
    if (c.command == "read_storyline") {
      // The storyline comes back with its padding: 8 bytes of text and 16777208 blanks make
      // 16777216.
      EXPECT_EQ(under.value().get<std::string>().size(), limit) << c.command;
    } else {
      EXPECT_EQ(under.value(), json::parse(c.head)) << c.command;
    }

    write_sized(out_ / "files" / "OVER" / c.file, c.head, limit + 1, false);
    auto over = call(c.command, "OVER");
    ASSERT_FALSE(over.ok()) << c.command;
    // The sizes are written out, 16 * 1024 * 1024 and one more, so a changed limit has to be
    // changed here too. Had the hole been read, the JSON readers would give another text.
    EXPECT_EQ(over.error(), "读 " + c.file + " 失败: 文件过大（16777217 字节，上限 16777216 字节）") << c.command;
  }
}

// A case folder, or a file in it, planted as a link out of the output folder
// is refused; links that stay inside are followed.
TEST_F(Batch, LinksOutOfTheOutputFolderAreRefused) {
  // A sibling of the output folder whose name starts with the same characters: comparing the paths
  // as plain strings by prefix would wrongly count it as inside.
  const fs::path elsewhere = out_.string() + "-elsewhere";
  fs::create_directories(elsewhere);
  const std::vector<std::pair<std::string, std::string>> files = {{"read_index", "index.json"},
                                                                  {"read_checks", "checks.json"},
                                                                  {"read_jurisdiction", "jurisdiction.json"},
                                                                  {"read_storyline", "storyline.md"}};
  for (const auto& [command, file] : files) {
    std::ofstream(elsewhere / file) << R"({"secret":1})";
    put("INSIDE", file, R"({"inside":1})");
  }
  // Three layouts: FOLDER is itself a link to the outside, ALIAS is a link to a folder inside, and
  // FILE is a real folder whose four files are links to the outside.
  fs::create_directory_symlink(elsewhere, out_ / "files" / "FOLDER");
  fs::create_directory_symlink(out_ / "files" / "INSIDE", out_ / "files" / "ALIAS");
  fs::create_directories(out_ / "files" / "FILE");
  for (const auto& [command, file] : files) fs::create_symlink(elsewhere / file, out_ / "files" / "FILE" / file);

  for (const auto& [command, file] : files) {
    const fs::path folder = out_ / "files" / "FOLDER";
    const fs::path planted = out_ / "files" / "FILE" / file;
    // The refusal names the element that is the link: the case folder here, the single file in the
    // next check.
    EXPECT_EQ(call(command, "FOLDER").error(), "路径越出批次输出目录，拒绝: " + folder.string()) << command;
    EXPECT_EQ(call(command, "FILE").error(), "路径越出批次输出目录，拒绝: " + planted.string()) << command;
    auto alias = call(command, "ALIAS");
    ASSERT_TRUE(alias.ok()) << command << ": " << alias.error();
    // The storyline reader does not parse, so it gives the same bytes back as a string where the
    // others give an object.
    const json inside = command == "read_storyline" ? json(R"({"inside":1})") : json{{"inside", 1}};
    EXPECT_EQ(alias.value(), inside) << command;
  }
  // Outside out_, so TearDown does not reach it: remove_all deletes a link and not what the link
  // points to.
  fs::remove_all(elsewhere);
}
