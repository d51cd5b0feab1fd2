// Per-item work over a list too long for one command line: how the list is
// cut (in order, every part fits, nothing twice), how the answers of the runs
// are joined, and that a failed or refused run ends the work and says how far
// it got and what the runs before it did. Real commands over the stand-in are
// tested with their groups.
#include <atomic>

#include "commands/arg_limits.hpp"
#include "commands/split_runs.hpp"
#include "long_list_harness.hpp"
#include "python/stopped.hpp"

namespace wrenby::split_runs {
namespace {

using nlohmann::json;
using python::ArgList;

// The list text goes last because the scripted runners below read their part from args.back(). The
// same function is handed to parts_of and run_split, so a cut measured here matches the command
// that is run.
ArgList apply_like(const std::string& part) { return {"apply", "--batch", "批", "--actions", part}; }

// A run's report as the test reads it: its count and its errors.
std::string report(const json& answer) {
  // An answer without a count reads "done 0", and one without errors adds no further line. The
  // expected messages below are spelled out to this format.
  std::string out = "done " + answer.value("done", json(0)).dump();
  for (const auto& e : answer.value("errors", json::array())) out += "\n✗ " + e.get<std::string>();
  return out;
}

// `n` actions of about `bytes` bytes each.
json actions(std::size_t n, std::size_t bytes = 2000) {
  json list = json::array();
  // The index makes each item distinct, so a lost, repeated or swapped item shows when lists are
  // compared.
  for (std::size_t i = 0; i < n; ++i) list.push_back({{"i", i}, {"note", testing::long_name(i, bytes)}});
  return list;
}

TEST(SplitParts, InOrderEachFittingAndNothingTwice) {
  testing::init_standin_root();
  const json list = actions(200);
  auto parts = parts_of(list.dump(), apply_like);
  ASSERT_TRUE(parts.ok()) << parts.error();
  // With three parts or more, the length check below meets a first part, one in the middle and a
  // last one.
  ASSERT_GE(parts.value().size(), 3u);
  json again = json::array();
  std::size_t counted = 0;
  for (const auto& p : parts.value()) {
    EXPECT_TRUE(arg_limits::fits(apply_like(p.text)));
    // The last part holds whatever is left over, so it may be short. An earlier part may stop only
    // when the next item no longer fits: an item is a little over 2000 bytes, and the slack of two
    // such items also leaves room for the rest of the command line.
    if (&p != &parts.value().back()) {
      EXPECT_GT(p.text.size(), arg_limits::kArgumentBytes - 2 * 2100) << "a part is as long as fits";
    }
    json items = json::parse(p.text);
    EXPECT_EQ(items.size(), p.items);
    counted += p.items;
    // The parts are strung together in the order they came, so the comparison with the list below
    // checks order, loss and repetition at once.
    again.insert(again.end(), items.begin(), items.end());
  }
  EXPECT_EQ(counted, list.size());
  EXPECT_EQ(again, list);

  // A map is cut between its entries.
  json map = json::object();
  // Values use indices 1000 to 1599 and keys 0 to 599, so a value that ended up under another key
  // would break the comparison.
  for (std::size_t i = 0; i < 600; ++i) map[testing::long_name(i)] = testing::long_name(i + 1000);
  auto entries = parts_of(map.dump(), apply_like);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_GE(entries.value().size(), 2u);
  json merged = json::object();
  for (const auto& p : entries.value()) merged.update(json::parse(p.text));
  EXPECT_EQ(merged, map);
}

TEST(SplitParts, WhatCannotBeCutIsRefused) {
  testing::init_standin_root();
  struct Case {
    const char* what;
    std::string list;
    const char* error_start;
  };
  // The first text does not parse. The second is valid JSON but a single string, with nothing to
  // cut between; its quotes make it 200002 bytes, and only the start of the message is compared.
  // In the third, item 1 is tiny and item 2 alone exceeds the limit, so the message names item 2,
  // counting from 1.
  const Case cases[] = {
      {"not JSON", std::string(200'000, 'x'), "启动 python 失败: 列表过长（200000 字节），且不是可分批的 JSON 列表"},
      {"a text", json(std::string(200'000, 'x')).dump(), "启动 python 失败: 列表过长"},
      {"one item beyond a command line", json::array({1, std::string(arg_limits::kArgumentBytes, 'x')}).dump(),
       "启动 python 失败: 第 2 项有 "},
  };
  for (const auto& c : cases) {
    auto parts = parts_of(c.list, apply_like);
    ASSERT_FALSE(parts.ok()) << c.what;
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(parts.error().rfind(c.error_start, 0), 0u) << c.what << ": " << parts.error();
  }
}

TEST(SplitJoin, CountsAddListsJoinFlagsAllAndTheRestIsTheLaterRuns) {
  const json first = {{"ok", true},
                      {"done", 2},
                      {"skipped", 1},
                      {"errors", {"a"}},
                      {"detail", {1, 2, 3}},
                      {"batch", "批"},
                      {"aliases", {{"x", "1"}, {"y", "2"}}},
                      {"ratio", 0.5}};
  const json later = {{"ok", false},
                      {"done", 3},
                      {"skipped", 0},
                      {"errors", {"b", "c"}},
                      {"detail", {4}},
                      {"batch", "批"},
                      {"aliases", {{"x", "1"}}},
                      {"ratio", 0.25},
                      {"new", "只在后"}};
  const json joined = join(first, later);
  // Counts add (2 + 3 = 5), and 0.5 + 0.25 is exact in binary, so comparing with 0.75 is sound.
  // The maps under "aliases" are not merged: the later one replaces the first whole, and "y" is
  // gone.
  EXPECT_EQ(joined, (json{{"ok", false},
                          {"done", 5},
                          {"skipped", 1},
                          {"errors", {"a", "b", "c"}},
                          {"detail", {1, 2, 3, 4}},
                          {"batch", "批"},
                          {"aliases", {{"x", "1"}}},
                          {"ratio", 0.75},
                          {"new", "只在后"}}));
  EXPECT_EQ(join(json{{"ok", true}}, json{{"ok", true}})["ok"], true);
  // One number is signed and the other unsigned; the sum must be 3 and not wrap around.
  EXPECT_EQ(join(json{{"n", -2}}, json{{"n", 5u}})["n"], 3);
}

// A stand-in for one run: answers from a script, counting the runs it is given.
struct Script {
  std::vector<Outcome> answers;
  // Also the index of the next answer. A run beyond the scripted answers makes at() throw.
  std::atomic<std::size_t> runs{0};
  std::vector<std::size_t> items;  // per run, how many items its part held

  RunOne runner() {
    // The lambda keeps a pointer to this Script, so the Script must outlive the runs; the tests
    // hold it in a local until block_on returns.
    return [this](ArgList args) -> asio::awaitable<Outcome> {
      items.push_back(json::parse(args.back()).size());
      co_return answers.at(runs++);
    };
  }
};

TEST(SplitRun, AShortListRunsOnceWithItsTextUnchanged) {
  testing::init_standin_root();
  testing::TestRuntime rt;
  std::string seen;
  // Odd spacing and "b" before "a" are deliberate: parsing and dumping again would drop the spaces
  // and sort the keys, and the comparison would fail.
  const std::string text = R"( [ {"b":1,  "a":2} ] )";
  RunOne run = [&seen](ArgList args) -> asio::awaitable<Outcome> {
    seen = args.back();
    co_return json{{"ok", true}};
  };
  auto out = rt.block_on(run_split(text, apply_like, run, report));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(seen, text);
}

TEST(SplitRun, AFailureARefusalOrAStopEndsTheWorkAndSaysHowFarItGot) {
  testing::init_standin_root();
  const json list = actions(200);
  // The test makes the same cut as run_split, so that the item numbers in the expected message can
  // be worked out from the part sizes.
  auto parts = parts_of(list.dump(), apply_like);
  ASSERT_TRUE(parts.ok()) << parts.error();
  ASSERT_GE(parts.value().size(), 3u);
  const std::size_t first = parts.value()[0].items;
  const std::size_t second = parts.value()[1].items;
  // Item numbers count from 1 and include both ends. If the first two parts held 60 items each,
  // the failed one would be items 61 to 120, with 60 done before it and 80 not run.
  const std::string note = "（共 200 项分 " + std::to_string(parts.value().size()) + " 批执行，第 2 批（第 " +
                           std::to_string(first + 1) + " 至 " + std::to_string(first + second) + " 项）失败：前 " +
                           std::to_string(first) + " 项已处理，后 " + std::to_string(200 - first - second) +
                           " 项未执行）\n第 1 批（第 1 至 " + std::to_string(first) + " 项）：done 1";
  struct Case {
    const char* what;
    Outcome second_answer;
    std::string error;
  };
  // The second run ends in a Failure, in an answer with ok false and an error text, or in a stop.
  // In each case its own text comes first and the same note follows.
  const Case cases[] = {
      {"a failed run", Failure{"atoms.fileops 退出码 -1"}, "atoms.fileops 退出码 -1" + note},
      {"a refused part", json{{"ok", false}, {"error", "批次不存在"}}, "批次不存在" + note},
      {"a stop", Failure{std::string(python::kStopped)}, std::string(python::kStopped) + note},
  };
  testing::TestRuntime rt;
  for (const auto& c : cases) {
    Script script;
    // The third answer would succeed, so a run started by mistake shows up in the run count and
    // not as an exception from the script.
    script.answers = {json{{"ok", true}, {"done", 1}}, c.second_answer, json{{"ok", true}, {"done", 1}}};
    auto out = rt.block_on(run_split(list.dump(), apply_like, script.runner(), report));
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.error(), c.error) << c.what;
    EXPECT_EQ(script.runs.load(), 2u) << c.what << ": no later part runs";
  }
  Script stopped;
  stopped.answers = {json{{"ok", true}}, Failure{std::string(python::kStopped)}};
  auto out = rt.block_on(run_split(list.dump(), apply_like, stopped.runner(), report));
  // The note is appended to the stop text, and was_stopped must still recognise it.
  EXPECT_TRUE(python::was_stopped(out.error())) << "a stop is still told as one: " << out.error();

  // Every part answered: one answer, the parts' items each once.
  Script all;
  for (std::size_t i = 0; i < parts.value().size(); ++i) {
    // Each answer reports its own part's size and one detail entry, so the joined count must come
    // to 200 and the detail list must be as long as the number of parts.
    all.answers.push_back(json{{"ok", true}, {"done", parts.value()[i].items}, {"detail", {i}}});
  }
  auto joined = rt.block_on(run_split(list.dump(), apply_like, all.runner(), report));
  ASSERT_TRUE(joined.ok()) << joined.error();
  EXPECT_EQ(joined.value()["done"], 200);
  EXPECT_EQ(joined.value()["detail"].size(), parts.value().size());
  std::size_t sum = 0;
  // This adds up what the runs were really handed, independently of the counts the script reports.
  for (auto n : all.items) sum += n;
  EXPECT_EQ(sum, 200u);
}

// Run 3 of 5 fails: after the note, what runs 1 and 2 reported, each under
// its number and its items, in order; runs 4 and 5 never start.
TEST(SplitRun, ALaterFailureTellsWhatEachEarlierRunReported) {
  testing::init_standin_root();
  const json list = actions(270);
  auto cut = parts_of(list.dump(), apply_like);
  ASSERT_TRUE(cut.ok()) << cut.error();
  const auto& parts = cut.value();
  // The exact number matters: the expected message names 5 runs, and the script has answers for
  // the first three only.
  ASSERT_EQ(parts.size(), 5u);
  const std::size_t a = parts[0].items;
  const std::size_t b = parts[1].items;
  const std::size_t c = parts[2].items;
  const std::string runner_text = "cwd=/r\nPYTHONPATH=/r\n";  // a killed quiet run: no standard error
  Script script;
  // Run 1 has ok false but carries a count and a list of errors, with no "error" text. Unlike the
  // refused part in the test above, it does not end the work, and run 2 still starts.
  script.answers = {json{{"ok", false}, {"done", a - 2}, {"errors", {"甲 归集: 源文件不存在", "乙 归集: 满"}}},
                    json{{"ok", true}, {"done", b}, {"errors", json::array()}}, Failure{runner_text}};
  testing::TestRuntime rt;
  auto out = rt.block_on(run_split(list.dump(), apply_like, script.runner(), report));
  ASSERT_FALSE(out.ok());
  auto n = [](std::size_t v) { return std::to_string(v); };
  // The runner's text already ends in a line break, so the note starts on a line of its own. Run 2
  // had an empty error list and gets its count alone.
  EXPECT_EQ(out.error(), runner_text + "（共 270 项分 5 批执行，第 3 批（第 " + n(a + b + 1) + " 至 " + n(a + b + c) +
                             " 项）失败：前 " + n(a + b) + " 项已处理，后 " + n(270 - a - b - c) + " 项未执行）" +
                             "\n第 1 批（第 1 至 " + n(a) + " 项）：done " + n(a - 2) +
                             "\n✗ 甲 归集: 源文件不存在\n✗ 乙 归集: 满" + "\n第 2 批（第 " + n(a + 1) + " 至 " +
                             n(a + b) + " 项）：done " + n(b));
  EXPECT_EQ(script.runs.load(), 3u);
}

}  // namespace
}  // namespace wrenby::split_runs
