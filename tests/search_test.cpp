// Case search across batches: the query's normalisation, matching, limits and
// field priority as a table over fixture output folders, the index cache and
// what ends its entries, concurrent searches, and the command over the stand-in.
#include <algorithm>
#include <atomic>
#include <thread>

#include "commands/batch_runs.hpp"
#include "commands/search.hpp"
#include "standin_harness.hpp"

namespace wrenby::search {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

const auto kNow = std::chrono::steady_clock::now;

TEST(SearchQuery, TrimsUnicodeWhiteSpaceAndLowerCasesFully) {
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"  WANG ", "wang"},
      {"\t\n WANG5\r", "wang5"},
      {"\u3000王五\u00A0", "王五"},    // ideographic and no-break spaces
      {"\u0085x\u2028", "x"},          // NEL and the line separator are white space too
      {"ＷＡＮＧ", "ｗａｎｇ"},        // full-width letters have lower cases of their own
      {"İSTANBUL", "i\u0307stanbul"},  // one capital, two lower-case characters
      {"ΣΑΣ", "σας"},                  // a final sigma
      {"  ", ""},
      {"\u200B", "\u200B"},  // a zero-width space is no white space
      {"a\xff", "a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_query(c.query), c.expected) << c.query;
}

// Output folders with fixture case data, one per batch.
class Fixture : public ::testing::Test {
 protected:
  // A case data folder with an index.json naming `party_id` and `name`.
  void add_case(const std::string& batch, const std::string& folder, const std::string& party_id,
                const std::string& name) {
    json index{{"案件识别码", party_id}, {"被告名称", name}};
    write_bytes(out(batch) / "files" / folder / "index.json", index.dump());
  }
  fs::path out(const std::string& batch) const { return dir_.path() / batch; }
  json list(std::initializer_list<std::string> batches) const {
    json records = json::array();
    for (const auto& b : batches) records.push_back({{"name", b}, {"output_dir", out(b).string()}});
    return json{{"ok", true}, {"batches", records}};
  }
  // (batch, party_id, matched_field) of each hit, in order.
  static std::vector<std::string> summary(const json& result) {
    std::vector<std::string> out;
    for (const auto& h : result["hits"]) {
      out.push_back(h["batch"].get<std::string>() + "|" + h["party_id"].get<std::string>() + "|" +
                    h["matched_field"].get<std::string>());
    }
    return out;
  }

  ScratchDir dir_;
};

TEST_F(Fixture, MatchingLimitsAndTheFieldThatMatchedFirst) {
  add_case("批甲", "F-wang5", "P1", "wang5");
  add_case("批甲", "F-both", "WANG-7", "Wang Both");  // name and identifier: "name" wins
  add_case("批甲", "F-noname", "wangxi", "");         // an empty name never matches
  add_case("批甲", "wang-folder", "P4", "李四");      // only the folder matches
  add_case("批甲", "F-none", "P5", "赵六");
  add_case("批乙", "F-late", "P6", "WANG_LATE");
  for (int i = 0; i < 250; ++i) add_case("批丙", "M" + std::to_string(1000 + i), "M" + std::to_string(i), "many");

  struct Case {
    const char* query;
    std::optional<std::uint64_t> limit;
    std::vector<std::string> hits;  // in any order within a batch; empty: only the number is checked
    std::size_t count;
  };
  const Case cases[] = {
      {"  WANG ",
       50,
       {"批甲|P1|name", "批甲|WANG-7|name", "批甲|wangxi|party_id", "批甲|P4|folder", "批乙|P6|name"},
       5},
      {"wang", 0, {}, 0},
      {"wang", 2, {}, 2},
      {"li", 50, {}, 0},
      {"李", 50, {"批甲|P4|name"}, 1},
      {"many", std::nullopt, {}, 50},
      {"many", 1000, {}, 200},
      {"many", 200, {}, 200},
      {"m10", 50, {}, 50},  // by folder name: M1000 to M1249
  };
  for (const auto& c : cases) {
    SearchIndexCache cache;
    const std::uint64_t limit = std::min(c.limit.value_or(kDefaultLimit), kMaxLimit);
    json got = search_batches(cache, list({"批甲", "批乙", "批丙"}), normalize_query(c.query), limit, kNow());
    EXPECT_EQ(got["total"], got["hits"].size()) << c.query;
    EXPECT_EQ(got["hits"].size(), c.count) << c.query;
    if (!c.hits.empty()) {
      // Within a batch hits follow its folder listing, which has no fixed order.
      auto seen = summary(got);
      auto expected = c.hits;
      std::sort(seen.begin(), seen.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(seen, expected) << c.query;
      EXPECT_EQ(summary(got).back(), c.hits.back()) << "batches come in list order";
    }
    // Batches after the limit still get their index built.
    EXPECT_EQ(cache.builds(), 3u) << c.query;
  }
}

TEST_F(Fixture, AHitCarriesItsEntryUnchangedAndKeysInByteOrder) {
  add_case("批甲", "F1", "ID-1", "WANG5");
  SearchIndexCache cache;
  json got = search_batches(cache, list({"批甲"}), "wang", 50, kNow());
  ASSERT_EQ(got["hits"].size(), 1u);
  EXPECT_EQ(
      got["hits"][0].dump(),
      R"({"batch":"批甲","folder":"F1","has_index":true,"matched_field":"name","name":"WANG5","party_id":"ID-1"})");
  EXPECT_EQ(got.dump().find("\"elapsed_ms\""), 1u) << got.dump();
}

TEST_F(Fixture, RecordsWithoutANameOrAnOutputFolderContributeNothing) {
  add_case("批甲", "F1", "P1", "wang");
  json listed = {{"batches",
                  {{{"name", ""}, {"output_dir", out("批甲").string()}},
                   {{"name", "批甲"}},
                   {{"name", "批甲"}, {"output_dir", ""}},
                   {{"name", 5}, {"output_dir", out("批甲").string()}},
                   "not a record"}}};
  SearchIndexCache cache;
  json got = search_batches(cache, listed, "wang", 50, kNow());
  EXPECT_EQ(got["total"], 0);
  EXPECT_EQ(cache.builds(), 0u) << "a skipped record touches no cache entry";
  EXPECT_EQ(search_batches(cache, json{{"ok", false}}, "wang", 50, kNow())["total"], 0);
  EXPECT_EQ(search_batches(cache, json::array(), "wang", 50, kNow())["total"], 0);
}

TEST_F(Fixture, TheIndexIsKeptUntilAFolderComesOrARunOfTheBatchEnds) {
  const std::string batch = "搜索-缓存";
  add_case(batch, "F1", "P1", "wang");
  fs::remove(out(batch) / "files" / "F1" / "index.json");
  write_bytes(out(batch) / "files" / "F1" / "basic.json", R"({"案件识别码":"P1","被告名称":"wang"})");
  auto set_time = [&](long s) { testing::set_folder_time(out(batch) / "files", s); };
  set_time(1700000000);
  SearchIndexCache cache;
  auto has_index = [&] {
    json got = search_batches(cache, list({batch}), "wang", 50, kNow());
    return got["hits"].empty() ? json() : got["hits"][0]["has_index"];
  };
  EXPECT_EQ(has_index(), false);
  add_case(batch, "F1", "P1", "wang");  // index.json written inside the existing folder
  set_time(1700000000);
  EXPECT_EQ(has_index(), false) << "the cached entry stands while nothing ends it";
  batch_runs::ended("搜索-别的批次");
  EXPECT_EQ(has_index(), false);
  EXPECT_EQ(cache.builds(), 1u);
  batch_runs::ended(batch);
  EXPECT_EQ(has_index(), true) << "a run of the batch ended: the index is built again";
  EXPECT_EQ(cache.builds(), 2u);
  add_case(batch, "F2", "P2", "other");
  set_time(1700000005);
  search_batches(cache, list({batch}), "wang", 50, kNow());
  EXPECT_EQ(cache.builds(), 3u) << "a new case folder moved the folder time";
}

// A case folder planted as a link out of the output folder is no case of the
// batch: every case command refuses it, so the index leaves it out. A link
// that stays inside, and a non-UTF-8 name beside them, are indexed.
TEST_F(Fixture, TheIndexLeavesOutCaseFoldersThatLinkOutOfTheOutputFolder) {
  const std::string batch = "搜索-链接";
  add_case(batch, "F1", "P1", "wang inside");
  add_case("别处", "F9", "P9", "wang elsewhere");
  add_case(batch, std::string("F\xff"), "P2", "wang odd name");
  const fs::path files = out(batch) / "files";
  fs::create_directory_symlink(out("别处") / "files" / "F9", files / "OUT");
  fs::create_directory_symlink(out("别处") / "files", files / "OUT-ALL");
  fs::create_directory_symlink(out("别处") / "files" / "F9", files / std::string("L\xfe"));
  fs::create_directory_symlink(files / "F1", files / "ALIAS");

  std::vector<std::string> folders;
  for (const auto& e : contained_index(batch, out(batch))) folders.push_back(e.folder);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"ALIAS", "F1", "F\uFFFD"}));

  SearchIndexCache cache;
  json got = search_batches(cache, list({batch}), "elsewhere", 50, kNow());
  EXPECT_EQ(got["total"], 0) << got.dump();

  // A `files` folder that is itself such a link holds no case of the batch.
  const std::string linked = "搜索-链接的文件夹";
  fs::create_directories(out(linked));
  fs::create_directory_symlink(out("别处") / "files", out(linked) / "files");
  EXPECT_TRUE(contained_index(linked, out(linked)).empty());
}

TEST_F(Fixture, SearchesAtOnceBuildTheIndexOnce) {
  for (int i = 0; i < 20; ++i) add_case("并发", "F" + std::to_string(i), "P" + std::to_string(i), "wang");
  constexpr int kSearches = 8;
  std::atomic<int> arrived{0};
  std::atomic<int> built{0};
  // The builder waits for every search to be under way, so the others meet
  // the lock while the index is being built.
  SearchIndexCache cache([&](const std::string& batch, const fs::path& output) {
    ++built;
    for (int spins = 0; arrived.load() < kSearches && spins < 20000; ++spins) std::this_thread::yield();
    return discovery::build_batch_index(batch, output);
  });
  std::vector<std::thread> searches;
  std::vector<std::size_t> totals(kSearches);
  for (int i = 0; i < kSearches; ++i) {
    searches.emplace_back([&, i] {
      ++arrived;
      totals[i] = search_batches(cache, list({"并发"}), "wang", 50, kNow())["total"].get<std::size_t>();
    });
  }
  for (auto& t : searches) t.join();
  EXPECT_EQ(built.load(), 1);
  EXPECT_EQ(cache.builds(), 1u);
  for (auto total : totals) EXPECT_EQ(total, 20u);
}

// ---------------------------------------------------------------- through the stand-in

TEST(SearchCommand, AnEmptyQueryRunsNothing) {
  CommandHarness h;
  // Any batch listing would fail now: only a query that lists nothing succeeds.
  testing::ScopedEnv broken("STANDIN_RESULT_MODE", "malformed");
  for (const char* query : {"", "   ", "\u3000\t"}) {
    auto got = h.call("search_all_cases", {{"query", query}, {"limit", 50}});
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().dump(), R"({"elapsed_ms":0,"hits":[],"total":0})");
  }
  auto listed = h.call("search_all_cases", {{"query", "张三"}});
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().rfind("解析 RESULT 失败: ", 0), 0u) << listed.error();
}

TEST(SearchCommand, FindsAnExtractedCaseOfTheSampleBatch) {
  CommandHarness h;
  auto extracted = h.call("run_extract", {{"folder", "补充/赵六_HT2023004"}, {"batch", "示例批次"}});
  ASSERT_TRUE(extracted.ok()) << extracted.error();
  auto got = h.call("search_all_cases", {{"query", " 赵六 "}, {"limit", nullptr}});
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got.value()["total"], 1) << got.value().dump();
  const auto& hit = got.value()["hits"][0];
  EXPECT_EQ(hit["batch"], "示例批次");
  EXPECT_EQ(hit["party_id"], extracted.value()["party_id"]);
  EXPECT_EQ(hit["matched_field"], "name");
  EXPECT_EQ(hit["has_index"], false);

  // The split writes index.json into the existing folder; the run's end
  // lets the next search see it.
  auto split =
      h.call("run_ocr",
             {{"folder", "补充/赵六_HT2023004"}, {"partyId", extracted.value()["party_id"]}, {"batch", "示例批次"}});
  ASSERT_TRUE(split.ok()) << split.error();
  auto again = h.call("search_all_cases", {{"query", "赵六"}, {"limit", 5}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["hits"][0]["has_index"], true);

  auto bad = h.call("search_all_cases", {{"query", "x"}, {"limit", -1}});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("`limit`"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace wrenby::search
