// The console log file: the stored bytes, the content cut, rotation, a write
// that fails part-way, the backwards tail, parallel appends, and the three
// commands through the dispatcher with a real batch.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

#include "commands/console_log.hpp"
#include "commands/file_text.hpp"
#include "standin_harness.hpp"

namespace wrenby::console {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// `n` counts copies of the unit, not bytes: repeat("案", 30000) is 90,000 bytes long.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Counts the bytes that do not have the form 10xxxxxx, which are the first bytes of characters.
// "案" has three bytes and counts once. The text must be valid UTF-8.
std::size_t utf8_chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The log lies below an "out" folder that does not exist when a test starts, so the first append
// has to create it. Each test has a scratch folder of its own.
class ConsoleLogTest : public ::testing::Test {
 protected:
  fs::path file() const { return log_file_of(dir_.path() / "out"); }
  fs::path previous() const {
    fs::path p = file();
    // += adds to the file name itself; with / the ".1" would become an entry below the log file.
    p += ".1";
    return p;
  }
  void append_ok(const std::string& lines_json) {
    auto st = append_lines(file(), lines_json);
    // A fatal assertion in a helper only leaves the helper: the test is marked as failed, but its
    // next lines still run.
    ASSERT_TRUE(st.ok()) << st.error();
  }
  // A file of `size` bytes without writing them (a hole reads as zeros).
  void make_file_of_size(const fs::path& p, std::uintmax_t size) {
    // resize_file works on an existing file, so an empty one is written first.
    write_bytes(p, "");
    fs::resize_file(p, size);
  }

  ScratchDir dir_;
};

// The sent array is taken apart and each element becomes a line of its own. Line breaks inside a
// string stay escaped, so one value never covers two lines, which the backwards tail relies on.
TEST_F(ConsoleLogTest, StoresEachValueAsOneCompactLineWithKeysInByteOrder) {
  struct Case {
    const char* what;
    std::string lines_json;
    std::string stored;
  };
  const Case cases[] = {
      {"keys sent out of order", R"([{"ts":1000,"role":"user","variant":"default","content":"你好"}])",
       "{\"content\":\"你好\",\"role\":\"user\",\"ts\":1000,\"variant\":\"default\"}\n"},
      {"quotes, backslashes, line breaks and control characters",
       "[{\"content\":\"a\\\"b\\\\c\\nd\\u0001\",\"role\":\"system\",\"ts\":1,\"variant\":\"log\"}]",
       "{\"content\":\"a\\\"b\\\\c\\nd\\u0001\",\"role\":\"system\",\"ts\":1,\"variant\":\"log\"}\n"},
      {"spaces inside the sent JSON", "[ { \"b\" : 1 , \"a\" : [ 1 , 2 ] } ]", "{\"a\":[1,2],\"b\":1}\n"},
      {"values that are no objects", R"([3,"x",null,[1]])", "3\n\"x\"\nnull\n[1]\n"},
      {"several lines keep their order", R"([{"content":"1"},{"content":"2"}])",
       "{\"content\":\"1\"}\n{\"content\":\"2\"}\n"},
      {"an empty array adds nothing", "[]", ""},
  };
  for (const auto& c : cases) {
    // Without this the file would still hold the lines of the rows before, and the comparison is
    // with the whole file.
    fs::remove_all(dir_.path() / "out");
    append_ok(c.lines_json);
    EXPECT_EQ(read_bytes(file()), c.stored) << c.what;
  }
}

TEST_F(ConsoleLogTest, EmptyArrayCreatesTheFolderAndAnEmptyFile) {
  // Makes sure that the folder found afterwards was made by the append and not by the fixture.
  ASSERT_FALSE(fs::exists(dir_.path() / "out"));
  append_ok("[]");
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(ConsoleLogTest, RefusesTextThatIsNoJsonArrayAndWritesNothing) {
  append_ok(R"([{"content":"before"}])");
  const std::string before = read_bytes(file());
  // The last text is valid JSON, but a string that merely contains "[]". It gets the same prefix
  // as text that is no JSON at all.
  for (const std::string bad : {R"({"content":"x"})", "not json", "[1,", "\"[]\""}) {
    auto st = append_lines(file(), bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().rfind("解析 console 行失败: ", 0), 0u) << st.error();
    EXPECT_GT(st.error().size(), std::string("解析 console 行失败: ").size()) << "the reader's message is missing";
  }
  // The file had one line beforehand, so this catches a file that was emptied as well as one that
  // was added to.
  EXPECT_EQ(read_bytes(file()), before);
}

// JSON the reader refuses gets the parse failure, whatever the reason; the
// log functions never throw.
TEST_F(ConsoleLogTest, LinesTheReaderRefusesGetTheParseFailure) {
  append_ok(R"([{"content":"before"}])");
  const std::string before = read_bytes(file());
  // The outer pair makes it 1001 levels, well above the reader's 512, while the text itself is
  // well formed.
  const std::string deep = "[" + std::string(1000, '[') + std::string(1000, ']') + "]";
  struct Case {
    const char* what;
    std::string lines_json;
    std::string part;
  };
  const Case cases[] = {
      {"a number too large to represent", "[2e508]", "number overflow"},
      {"nested too deep", deep, "nesting deeper than 512 levels"},
      {"a lone surrogate", R"(["\ud800"])", "surrogate"},
      {"a NUL after the array", std::string("[]\0", 3), "NUL"},
  };
  for (const auto& c : cases) {
    // Starts as a success, so if append_lines threw, the value would stay and the next assertion
    // would fail as well.
    Status st = Done{};
    EXPECT_NO_THROW(st = append_lines(file(), c.lines_json)) << c.what;
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error().rfind("解析 console 行失败: ", 0), 0u) << st.error();
    EXPECT_NE(st.error().find(c.part), std::string::npos) << c.what << ": " << st.error();
  }
  EXPECT_EQ(read_bytes(file()), before);

  // Put into the file directly, since append_lines would refuse them. When reading, a bad line
  // costs only itself: of these four lines the first and the last come back.
  write_bytes(file(), before + deep + "\n" + "{\"n\":2e508}\n" + "{\"ts\":2}\n");
  json tail;
  EXPECT_NO_THROW(tail = tail_lines(file(), 10));
  ASSERT_EQ(tail.size(), 2u) << tail.dump();
  EXPECT_EQ(tail[0]["content"], "before");
  EXPECT_EQ(tail[1]["ts"], 2);
}

// The bound is in bytes but the cut is in characters. 30,000 characters of three bytes are above
// 65,536 bytes, yet nothing is lost because there are fewer than 65,536 characters. 70,000 of them
// keep 65,536, which is 196,608 bytes, so stored content can be larger than the bound.
TEST_F(ConsoleLogTest, CutsContentAboveTheByteBoundToItsFirstCharacters) {
  struct Case {
    const char* what;
    std::string content;
    std::size_t stored_chars;
    std::size_t stored_bytes;
  };
  const Case cases[] = {
      {"65,536 ASCII characters stay whole", repeat("a", 65536), 65536, 65536},
      {"65,537 ASCII characters lose the last", repeat("a", 65537), 65536, 65536},
      {"30,000 Chinese characters (90,000 bytes) stay whole", repeat("案", 30000), 30000, 90000},
      {"70,000 Chinese characters keep 65,536", repeat("案", 70000), 65536, 196608},
      {"mixed text is never cut inside a character", "a" + repeat("案", 70000), 65536, 1 + 65535 * 3},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_.path() / "out");
    append_ok(json::array({{{"content", c.content}, {"ts", 1}}}).dump());
    std::string line = read_bytes(file());
    ASSERT_FALSE(line.empty()) << c.what;
    auto stored = json::parse(line).at("content").get<std::string>();
    EXPECT_EQ(utf8_chars(stored), c.stored_chars) << c.what;
    EXPECT_EQ(stored.size(), c.stored_bytes) << c.what;
    // The length alone would not show which part was kept; this pins it to the beginning of the
    // text.
    EXPECT_EQ(stored, c.content.substr(0, stored.size())) << c.what;
  }
}

// Only a string directly under "content" is cut. The same 70,000 characters stay whole inside an
// array, or under another key.
TEST_F(ConsoleLogTest, LeavesContentThatIsNoStringAlone) {
  const std::string long_text = repeat("a", 70000);
  append_ok(json::array({{{"content", json::array({long_text})}}, {{"other", long_text}}}).dump());
  std::istringstream lines(read_bytes(file()));
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(json::parse(first).at("content").at(0).get<std::string>().size(), 70000u);
  EXPECT_EQ(json::parse(second).at("other").get<std::string>().size(), 70000u);
}

TEST_F(ConsoleLogTest, RotatesOnlyAFileLargerThanTheThreshold) {
  // At the threshold the file is appended to in place.
  make_file_of_size(file(), kRotateBytes);
  append_ok(R"([{"content":"in place"}])");
  // The size is checked before the write, so a file at exactly the threshold still takes this line
  // of 23 bytes and ends up above it.
  EXPECT_EQ(fs::file_size(file()), kRotateBytes + std::string("{\"content\":\"in place\"}\n").size());
  EXPECT_FALSE(fs::exists(previous()));

  // One byte more and the next append starts a new file, replacing the old .1.
  write_bytes(previous(), "old generation\n");
  make_file_of_size(file(), kRotateBytes + 1);
  // Only one earlier generation is kept: the file that was too large takes the .1 name, and the
  // text stored there before is gone.
  append_ok(R"([{"content":"fresh"}])");
  EXPECT_EQ(read_bytes(file()), "{\"content\":\"fresh\"}\n");
  EXPECT_EQ(fs::file_size(previous()), kRotateBytes + 1);
}

// Rotation comes before the lines are parsed, and parsing before the new file is opened. After
// refused lines the old log is therefore under .1 and there is no current file.
TEST_F(ConsoleLogTest, RotationDueIsDoneEvenWhenTheLinesAreRefused) {
  make_file_of_size(file(), kRotateBytes + 1);
  EXPECT_FALSE(append_lines(file(), "{}").ok());
  EXPECT_TRUE(fs::exists(previous()));
  EXPECT_FALSE(fs::exists(file()));
}

// A write that stops part-way (here: the file-size limit of the process) must
// leave the file as it was, so the next append does not glue its first line
// onto half a line.
TEST_F(ConsoleLogTest, AWriteThatFailsPartWayLeavesNoHalfLine) {
  append_ok(R"([{"content":"first","ts":1}])");
  const auto before = fs::file_size(file());

  struct sigaction ignore {
  }, old{};
  // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Once
  // ignored, the write returns an error that append_lines can report.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Leaves room for 10 bytes of a line of more than 200, so the write can begin but not finish.
  // Only the soft limit is lowered, so the process may raise it again.
  limited.rlim_cur = before + 10;
  ::setrlimit(RLIMIT_FSIZE, &limited);
  auto st = append_lines(file(), json::array({{{"content", repeat("x", 200)}, {"ts", 2}}}).dump());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);

  // Checked only after the limit and the signal handling are restored; otherwise a failed
  // assertion would leave the limit in force for the tests that follow.
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("写 console.jsonl 失败: ", 0), 0u) << st.error();
  // The part that did get written must have been cut off again.
  EXPECT_EQ(fs::file_size(file()), before);

  append_ok(R"([{"content":"third","ts":3}])");
  auto tail = tail_lines(file(), 10);
  // Had half a line stayed behind, "third" would have joined it, the result would not parse, and
  // only one entry would come back.
  ASSERT_EQ(tail.size(), 2u) << tail.dump();
  EXPECT_EQ(tail[0]["content"], "first");
  EXPECT_EQ(tail[1]["content"], "third");
}

TEST_F(ConsoleLogTest, ReportsAFolderThatCannotBeCreated) {
  // A plain file holds the name the folder needs, so the failure comes before the log file is
  // opened.
  write_bytes(dir_.path() / "out", "a file where the output folder should be");
  auto st = append_lines(file(), "[]");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("创建 log 目录失败: ", 0), 0u) << st.error();
}

TEST_F(ConsoleLogTest, ReportsAFileThatCannotBeOpened) {
  // This also creates the parent folder, so the folder step succeeds and it is the opening that
  // fails, with the system's own text for the reason.
  fs::create_directories(file());  // a folder in the file's place
  auto st = append_lines(file(), "[]");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "打开 console.jsonl 失败: Is a directory");
}

// The id is the line's ts and its byte offset. The broken line takes 8 bytes and is not returned,
// but it still counts, so the first id is "1000-8"; that line has 58 bytes, which makes the next
// one "2000-66".
TEST_F(ConsoleLogTest, TailReturnsTheLastLinesThatParseWithIdsAndTimestamps) {
  const std::string broken = "{broken\n";
  const std::string l1 = "{\"content\":\"a\",\"role\":\"system\",\"ts\":1000,\"variant\":\"log\"}\n";
  const std::string l2 = "{\"content\":\"b\",\"role\":\"user\",\"ts\":2000,\"variant\":\"default\"}\n";
  write_bytes(file(), broken + l1 + l2);

  auto tail = tail_lines(file(), 200);
  ASSERT_EQ(tail.size(), 2u);
  // n is where the line starts in the file: unique within one read and
  // unchanged by later appends.
  EXPECT_EQ(tail[0]["id"], "1000-" + std::to_string(broken.size()));
  EXPECT_EQ(tail[1]["id"], "2000-" + std::to_string(broken.size() + l1.size()));
  EXPECT_EQ(tail[0]["timestamp"], 1000);
  // The whole entry is compared: id and timestamp are added to the stored keys, and ts itself
  // stays.
  EXPECT_EQ(tail[1].dump(), "{\"content\":\"b\",\"id\":\"2000-" + std::to_string(broken.size() + l1.size()) +
                                "\",\"role\":\"user\",\"timestamp\":2000,\"ts\":2000,\"variant\":\"default\"}");
}

TEST_F(ConsoleLogTest, TailWindowHoldsTheLastLimitLines) {
  std::string text;
  for (int i = 0; i < 5; ++i) text += "{\"ts\":" + std::to_string(i) + "}\n";
  write_bytes(file(), text);
  struct Case {
    std::uint64_t limit;
    std::vector<int> ts;
  };
  // A limit of 0 acts like 1, and one above the number of lines gives them all. The order is that
  // of the file, oldest first.
  const Case cases[] = {{0, {4}}, {1, {4}}, {3, {2, 3, 4}}, {5, {0, 1, 2, 3, 4}}, {200, {0, 1, 2, 3, 4}}};
  for (const auto& c : cases) {
    auto tail = tail_lines(file(), c.limit);
    std::vector<int> got;
    for (const auto& e : tail) got.push_back(e["ts"].get<int>());
    EXPECT_EQ(got, c.ts) << "limit " << c.limit;
  }
}

// The type decides, not the value: 1000.0 and 1e3 are whole numbers but are read as floating
// point, so they give 0. 9223372036854775807 is the largest signed value and is kept; one more no
// longer fits and gives 0.
TEST_F(ConsoleLogTest, TailTimeValueIsZeroUnlessTsIsASigned64BitInteger) {
  struct Case {
    const char* line;
    std::int64_t timestamp;
  };
  const Case cases[] = {
      {R"({"ts":1700000000123})", 1700000000123},
      {R"({"ts":-5})", -5},
      {R"({"ts":9223372036854775807})", 9223372036854775807LL},
      {R"({"ts":9223372036854775808})", 0},
      {R"({"ts":1000.0})", 0},
      {R"({"ts":1e3})", 0},
      {R"({"ts":"1000"})", 0},
      {R"({"content":"no ts"})", 0},
  };
  for (const auto& c : cases) {
    write_bytes(file(), std::string(c.line) + "\n");
    auto tail = tail_lines(file(), 1);
    ASSERT_EQ(tail.size(), 1u) << c.line;
    EXPECT_EQ(tail[0]["timestamp"].get<std::int64_t>(), c.timestamp) << c.line;
    // The id is built from the same fallback, so a line without a usable ts at the start of the
    // file is "0-0".
    EXPECT_EQ(tail[0]["id"], std::to_string(c.timestamp) + "-0") << c.line;
  }
}

// The three lines passed over take 1 + 16 + 3 bytes, so the first entry is "7-20". Its own line
// has 10 bytes with the carriage return and the line feed, so the last one is "8-30" and is read
// although nothing ends it.
TEST_F(ConsoleLogTest, TailSkipsLinesItCannotTakeButCountsTheirBytes) {
  const std::string lines[] = {
      "\n",                        // an empty line
      "{\"content\":\"\xff\"}\n",  // not valid UTF-8
      "42\n",                      // JSON, but no object to add keys to
      "{\"ts\":7}\r\n",            // carriage return before the line feed
      "{\"ts\":8}",                // the last line without a line feed
  };
  std::string text;
  for (const auto& l : lines) text += l;
  write_bytes(file(), text);
  auto tail = tail_lines(file(), 10);
  ASSERT_EQ(tail.size(), 2u) << tail.dump();
  const std::size_t at7 = lines[0].size() + lines[1].size() + lines[2].size();
  EXPECT_EQ(tail[0]["id"], "7-" + std::to_string(at7));
  EXPECT_EQ(tail[1]["id"], "8-" + std::to_string(at7 + lines[3].size()));
}

// A missing log is no failure: it is the state after set_aside, and also that of a batch nothing
// was logged for.
TEST_F(ConsoleLogTest, TailOfAMissingFileIsAnEmptyArray) {
  auto tail = tail_lines(file(), 200);
  EXPECT_TRUE(tail.is_array());
  EXPECT_TRUE(tail.empty());
}

// Lines far longer than the reader's blocks, and more lines than fit in one
// block, come back whole and in order with their true offsets.
TEST_F(ConsoleLogTest, TailAcrossManyBlocksMatchesAForwardReading) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    // Every 500th line has 200,000 characters, or 600,000 bytes, and the others have 0 to 96.
    // Written directly to the file, these lines do not pass through the content cut of
    // append_lines.
    std::size_t len = (i % 500 == 0) ? 200000 : static_cast<std::size_t>(i % 97);
    lines.push_back(json{{"content", repeat("字", len)}, {"ts", i}}.dump() + "\n");
  }
  std::string text;
  std::vector<std::size_t> offsets;
  for (const auto& l : lines) {
    offsets.push_back(text.size());
    text += l;
  }
  write_bytes(file(), text);
  auto tail = tail_lines(file(), 2500);
  ASSERT_EQ(tail.size(), 2500u);
  for (std::size_t k = 0; k < tail.size(); ++k) {
    const std::size_t i = 500 + k;
    ASSERT_EQ(tail[k]["ts"].get<std::size_t>(), i);
    ASSERT_EQ(tail[k]["id"], std::to_string(i) + "-" + std::to_string(offsets[i]));
    ASSERT_EQ(tail[k]["content"], json::parse(lines[i])["content"]);
  }
}

// A line above the read limit is passed over like a line that does not
// parse, wherever it falls among the blocks; one of exactly the limit is read.
TEST_F(ConsoleLogTest, TailLeavesOutALineAboveTheLimitAndKeepsTheLinesAroundIt) {
  // Builds a line of exactly `bytes` bytes without its line feed. For a one-digit ts the fixed
  // parts take 12 + 9 = 21 bytes and the filler the rest, so `bytes` must not be smaller than
  // that.
  auto line_of = [](std::size_t bytes, int ts) {
    const std::string head = R"({"content":")";
    const std::string tail = R"(","ts":)" + std::to_string(ts) + "}";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  const std::string short1 = R"({"ts":1})";
  const std::string short3 = R"({"ts":3})";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> kept;  // the `ts` of the lines that come back
  };
  const std::vector<Case> cases = {
      {"at the limit", {short1, line_of(kMaxReadBytes, 2), short3}, {1, 2, 3}},
      {"one byte above", {short1, line_of(kMaxReadBytes + 1, 2), short3}, {1, 3}},
      {"far above", {short1, line_of(3 * kMaxReadBytes, 2), short3}, {1, 3}},
      {"above, as the first line", {line_of(kMaxReadBytes + 1, 2), short3}, {3}},
      {"above, as the last line", {short1, line_of(kMaxReadBytes + 1, 2)}, {1}},
  };
  for (const auto& c : cases) {
    std::string text;
    // Offsets are recorded for every line, including the one passed over, so comparing ids also
    // shows that its bytes were counted for the lines after it.
    std::map<int, std::size_t> offset_of;
    for (const auto& l : c.lines) {
      offset_of[json::parse(l)["ts"].get<int>()] = text.size();
      // The line feed comes on top of the length, so the row "at the limit" shows that it does not
      // count towards the limit.
      text += l + "\n";
    }
    write_bytes(file(), text);
    std::vector<std::string> want;
    for (int ts : c.kept) want.push_back(std::to_string(ts) + "-" + std::to_string(offset_of[ts]));
    std::vector<std::string> ids;
    for (const auto& entry : tail_lines(file(), 10)) ids.push_back(entry["id"].get<std::string>());
    EXPECT_EQ(ids, want) << c.name;
  }
}

// Two cases: without a current log nothing moves and the earlier generation survives; with one,
// the log replaces that generation. In neither case does a new file appear.
TEST_F(ConsoleLogTest, SetAsideMovesTheFileAndCreatesNothing) {
  // Without a log an earlier generation stays untouched.
  write_bytes(previous(), "older\n");
  set_aside(file());
  EXPECT_EQ(read_bytes(previous()), "older\n");
  EXPECT_FALSE(fs::exists(file()));

  append_ok(R"([{"content":"now"}])");
  set_aside(file());
  EXPECT_EQ(read_bytes(previous()), "{\"content\":\"now\"}\n");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(tail_lines(file(), 200).empty());
}

// Many appends in flight while the file crosses the threshold: exactly one
// rotation, and every line lands whole in one of the two generations.
TEST_F(ConsoleLogTest, ParallelAppendsAcrossTheThresholdLoseNothing) {
  make_file_of_size(file(), kRotateBytes);  // no line feed: the first line joins it
  constexpr int kThreads = 8;
  constexpr int kPerThread = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread and index make each marker unique, and up to 39 characters of padding vary the
        // length of the lines, so that mixed writes would be noticed.
        std::string marker = std::to_string(t) + ":" + std::to_string(i);
        auto st = append_lines(file(), json::array({{{"content", marker + repeat("长", i % 40)}}}).dump());
        EXPECT_TRUE(st.ok()) << st.error();
      }
    });
  }
  for (auto& th : threads) th.join();

  std::string older = read_bytes(previous());
  // The first append finds the file exactly at the threshold and writes in place; only after that
  // is a rotation due. The older generation must therefore hold more than the hole it began with.
  ASSERT_GT(older.size(), kRotateBytes);
  // Drops the zeros of the hole. The first line follows them without a line feed and could not be
  // parsed otherwise.
  older.erase(0, kRotateBytes);
  // A multiset keeps duplicates, so a line written twice is found as well as one that is lost. A
  // second rotation would have replaced the first .1, and its lines would be missing here.
  std::multiset<std::string> seen;
  for (const std::string& text : {older, read_bytes(file())}) {
    ASSERT_TRUE(text.empty() || text.back() == '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // With exceptions turned off, a line that does not parse gives a discarded value, so the
      // test can report the start of that line.
      auto v = json::parse(line, nullptr, false);
      ASSERT_FALSE(v.is_discarded()) << line.substr(0, 80);
      auto content = v["content"].get<std::string>();
      // The marker ends where the padding begins. When i % 40 is 0 there is no padding, find gives
      // npos, and substr takes the whole text.
      seen.insert(content.substr(0, content.find("长")));
    }
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_EQ(seen.count(std::to_string(t) + ":" + std::to_string(i)), 1u);
    }
  }
}

// ---------------------------------------------------------------- commands

class ConsoleCommandsTest : public ::testing::Test {
 protected:
  // The batch is created once and shared by the tests below, so what one of them leaves in the log
  // is there for the next.
  static void SetUpTestSuite() {
    harness_ = new testing::CommandHarness;
    cases_ = new ScratchDir;
    auto created = harness_->call("create_batch", {{"name", kBatch},
                                                   {"casesDir", (cases_->path()).string()},
                                                   {"taizhangPath", (cases_->path() / "台账.xlsx").string()}});
    ASSERT_TRUE(created.ok()) << created.error();
    auto shown = harness_->call("list_batches");
    ASSERT_TRUE(shown.ok()) << shown.error();
    for (const auto& b : shown.value()["batches"]) {
      // The output folder is taken from the batch list and not assumed. If the name is not in the
      // list, the pointer stays null and the assertion after the loop reports it.
      if (b["name"] == kBatch) output_ = new fs::path(b["output_dir"].get<std::string>());
    }
    ASSERT_NE(output_, nullptr);
  }
  static void TearDownTestSuite() {
    // Has to run while the harness still exists, so it comes before the deletes. It also removes
    // the batch's rules and output, which lie outside the scratch folder.
    if (harness_) harness_->call("delete_batch", {{"batch", kBatch}, {"withRules", true}, {"withOutput", true}});
    delete harness_;
    delete cases_;
    delete output_;
  }

  static constexpr const char* kBatch = "控制台测试批";
  static testing::CommandHarness* harness_;
  static ScratchDir* cases_;
  static fs::path* output_;
};

// The null start values matter: the tear-down tests harness_ before using it, deleting a null
// pointer does nothing, and output_ shows by being non-null that the folder was found.
testing::CommandHarness* ConsoleCommandsTest::harness_ = nullptr;
ScratchDir* ConsoleCommandsTest::cases_ = nullptr;
fs::path* ConsoleCommandsTest::output_ = nullptr;

TEST_F(ConsoleCommandsTest, AppendTailAndClearThroughTheBatchName) {
  // Stops the test here if the set-up did not find the folder, before output_ is dereferenced.
  ASSERT_NE(output_, nullptr);
  auto& h = *harness_;
  auto appended =
      h.call("console_append",
             {{"batch", kBatch}, {"linesJson", R"([{"ts":5,"variant":"log","role":"system","content":"第一行"}])"}});
  ASSERT_TRUE(appended.ok()) << appended.error();
  EXPECT_TRUE(appended.value().is_null());
  // Read from the folder the batch list named, which shows that the command turned the batch name
  // into that same folder.
  EXPECT_EQ(read_bytes(log_file_of(*output_)),
            "{\"content\":\"第一行\",\"role\":\"system\",\"ts\":5,\"variant\":\"log\"}\n");

  auto tail = h.call("console_tail", {{"batch", kBatch}, {"limit", 200}});
  ASSERT_TRUE(tail.ok()) << tail.error();
  ASSERT_EQ(tail.value().size(), 1u);
  // Offset 0 means that this is the first line of the log, so the test depends on no other test
  // having appended to the batch before it.
  EXPECT_EQ(tail.value()[0]["id"], "5-0");

  auto cleared = h.call("console_clear", {{"batch", kBatch}});
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_TRUE(cleared.value().is_null());
  auto after = h.call("console_tail", {{"batch", kBatch}, {"limit", 200}});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after.value().empty());
}

// Each refusal has its own wording: the missing key is named by the argument check, "{}" gets the
// parse failure although the batch is a real one, and the bad name is refused as an identifier in
// the output folder lookup.
TEST_F(ConsoleCommandsTest, RefusesBadArgumentsBeforeAnyChild) {
  auto& h = *harness_;
  auto no_limit = h.call("console_tail", {{"batch", kBatch}});
  ASSERT_FALSE(no_limit.ok());
  EXPECT_EQ(no_limit.error(),
            "invalid args `limit` for command `console_tail`: command console_tail missing required key limit");
  auto not_json = h.call("console_append", {{"batch", kBatch}, {"linesJson", "{}"}});
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error().rfind("解析 console 行失败: ", 0), 0u) << not_json.error();
  auto bad_name = h.call("console_clear", {{"batch", "../x"}});
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "查询批次输出目录失败: 非法的标识: ../x");
}

TEST_F(ConsoleCommandsTest, AnUnknownBatchFailsWithTheLookupText) {
  auto& h = *harness_;
  for (const char* command : {"console_append", "console_tail", "console_clear"}) {
    // One set of arguments serves all three commands, so keys that a command does not use must not
    // disturb it. The lines are a valid empty array, which leaves the unknown batch as the only
    // reason to fail.
    auto out = h.call(command, {{"batch", "没有这个批次"}, {"linesJson", "[]"}, {"limit", 1}});
    ASSERT_FALSE(out.ok()) << command;
    EXPECT_EQ(out.error(), "批次配置缺少 output_dir") << command;
  }
}

}  // namespace
}  // namespace wrenby::console
