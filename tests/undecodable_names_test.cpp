// Case folders whose names are not UTF-8 (unpacked from an archive made with
// another code page): listed under their names with U+FFFD, found below by
// their own bytes, and refused by name by the step modules and the pipeline,
// while a folder truly named with U+FFFD is a case like any other. A case
// holding a file so named is refused by that file's name.
#include <map>

#include "case_data_harness.hpp"
#include "standin_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

// "张三" and "李四" in GBK: no valid UTF-8 at all.
const std::string kGbkZhangSan = "\xD5\xC5\xC8\xFD";
const std::string kGbkLiSi = "\xC0\xEE\xCB\xC4";
// Each invalid sequence of those bytes becomes one U+FFFD.
const std::string kFour = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
const std::string kShownZhangSan = kFour + "_HT1";
const std::string kShownLiSi = kFour;
// A name that really holds U+FFFD.
const std::string kTrulyReplaced = "真\xEF\xBF\xBD名_HT3";

// A case whose material file is named in GBK; its name as refused.
const std::string kWithGbkFile = "赵六_HT5";
const std::string kShownGbkFile = kWithGbkFile + "/" + kFour + ".txt";

std::string refusal_of(const std::string& name) { return "文件夹名不是有效的 UTF-8，请重命名后再处理: " + name; }
std::string file_refusal_of(const std::string& name) { return "文件名不是有效的 UTF-8，请重命名后再处理: " + name; }

// A cases folder with a GBK-named case, a GBK-named folder holding a case,
// a case truly named with U+FFFD and a plain one; a batch over it.
class UndecodableNames : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(cases() / (kGbkZhangSan + "_HT1") / "借款合同.txt", "合同");
    write_bytes(cases() / kGbkLiSi / "补充" / "借款合同.txt", "合同");
    write_bytes(cases() / kTrulyReplaced / "借款合同.txt", "合同");
    write_bytes(cases() / "王五_HT4" / "借款合同.txt", "合同");
    write_bytes(cases() / kWithGbkFile / (kGbkZhangSan + ".txt"), "合同");
    // "李四_HT1" in GBK reads as "张三_HT1" does once replaced: one row for both.
    write_bytes(cases() / (kGbkLiSi + "_HT1") / "借款合同.txt", "合同");
    batch_ = testing::per_test_name("乱码-");
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  fs::path cases() const { return scratch_.path() / "cases"; }

  // As where the locale's output is strict: no name may end a child there.
  testing::ScopedEnv strict_{"PYTHONIOENCODING", "utf-8:strict"};
  CommandHarness h_;
  ScratchDir scratch_;
  std::string batch_;
  std::string output_;
};

TEST_F(UndecodableNames, AreListedWithTheReplacementAndFoundBelowByTheirOwnBytes) {
  auto listed = h_.call("list_cases", {{"casesDir", cases().string()}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  const json expected = {"王五_HT4", "真\xEF\xBF\xBD名_HT3", kWithGbkFile, kShownLiSi + "/补充", kShownZhangSan};
  EXPECT_EQ(listed.value(), expected);
  for (const auto& name : {kShownZhangSan, kShownLiSi}) {
    EXPECT_FALSE(fs::exists(cases() / name)) << "a shown name maps back to no entry on disk";
  }
  EXPECT_TRUE(fs::exists(cases() / kTrulyReplaced));

  // The dashboard names the same cases, in the same text.
  auto board = h_.call("inspect_dashboard", {{"output", output_}});
  ASSERT_TRUE(board.ok()) << board.error();
  json folders = json::array();
  for (const auto& row : board.value()["cases"]) folders.push_back(row["folder"]);
  EXPECT_EQ(folders, expected);
}

TEST_F(UndecodableNames, TheStepModulesRefuseThemByNameAndTakeATrueReplacementCharacter) {
  struct Case {
    const char* command;
    json args;
    std::string error;  // empty: the step runs
  };
  const std::string pid = "P000000000000";
  const Case cases[] = {
      {"run_extract", {{"folder", kShownZhangSan}}, "atoms.extract: " + refusal_of(kShownZhangSan)},
      {"run_extract", {{"folder", kShownLiSi + "/补充"}}, "atoms.extract: " + refusal_of(kShownLiSi + "/补充")},
      {"run_ocr", {{"folder", kShownZhangSan}, {"partyId", pid}}, "atoms.ocr: " + refusal_of(kShownZhangSan)},
      {"run_extract", {{"folder", kWithGbkFile}}, "atoms.extract: " + file_refusal_of(kShownGbkFile)},
      {"run_extract", {{"folder", kTrulyReplaced}}, ""},
  };
  for (const auto& c : cases) {
    json args = c.args;
    args["batch"] = batch_;
    auto got = h_.call(c.command, args);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.command << ": " << got.error();
      EXPECT_EQ(got.value()["folder"], c.args["folder"]);
    } else {
      ASSERT_FALSE(got.ok()) << c.command << " " << c.args.dump();
      EXPECT_EQ(got.error(), c.error);
    }
  }
  auto without_batch = h_.call("run_extract", {{"folder", kShownZhangSan}});
  ASSERT_FALSE(without_batch.ok());
  EXPECT_EQ(without_batch.error(), "atoms.extract: " + refusal_of(kShownZhangSan))
      << "the batch holding the listed name is found, and the name refused";
}

TEST_F(UndecodableNames, ThePipelineFailsThoseCasesWithTheRefusalAndRunsTheRest) {
  struct Case {
    const char* what;
    json args;
    int total;
    std::map<std::string, std::string> refused;  // folder → why it failed
  };
  const std::pair<std::string, std::string> zhang = {kShownZhangSan, refusal_of(kShownZhangSan)};
  const std::pair<std::string, std::string> li = {kShownLiSi + "/补充", refusal_of(kShownLiSi + "/补充")};
  const std::pair<std::string, std::string> gbk_file = {kWithGbkFile, file_refusal_of(kShownGbkFile)};
  const Case cases[] = {
      {"named by onlyFolder", {{"onlyFolder", kShownZhangSan}}, 1, {zhang}},
      {"named in foldersJson", {{"foldersJson", json{li.first, kTrulyReplaced}.dump()}}, 2, {li}},
      {"the whole batch", json::object(), 5, {zhang, li, gbk_file}},
  };
  for (const auto& c : cases) {
    json args = c.args;
    args["batch"] = batch_;
    auto run = h_.call("run_pipeline", args);
    ASSERT_TRUE(run.ok()) << c.what << ": " << run.error();
    EXPECT_EQ(run.value()["total"], c.total) << c.what;
    EXPECT_EQ(run.value()["failed"], c.refused.size()) << c.what;
    EXPECT_EQ(run.value()["success"], c.total - static_cast<int>(c.refused.size())) << c.what;
    std::map<std::string, std::string> refused;
    for (const auto& group : run.value()["error_groups"]) {
      for (const auto& folder : group["folders_sample"]) refused[folder] = group["error"];
    }
    EXPECT_EQ(refused, c.refused) << c.what << ": " << run.value().dump();
  }
}

// Where the locale's output is strict, a name that is not UTF-8 must not end
// the child: a data folder so named reaches the dashboard as the app reads it.
TEST(UndecodableDataFolders, ReachTheDashboardWithTheReplacementUnderAStrictLocale) {
  CommandHarness h;
  testing::ScopedEnv strict("PYTHONIOENCODING", "utf-8:strict");
  ScratchDir out;
  write_bytes(out.path() / "files" / kGbkLiSi / "index.json", R"({"案件识别码":"X1"})");
  auto board = h.call("inspect_dashboard", {{"output", out.path().string()}});
  ASSERT_TRUE(board.ok()) << board.error();
  json ids = json::array();
  for (const auto& row : board.value()["cases"]) ids.push_back(row.value("party_id", ""));
  EXPECT_EQ(ids, json{kFour});
}

// The progress figures count a data folder so named by what it holds.
TEST(UndecodableDataFolders, CountInTheProgressFiguresByTheirOwnBytes) {
  CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("乱码进度-"));
  write_bytes(batch.output() / "files" / kGbkLiSi / "basic.json", R"({"案件识别码":"X1"})");
  write_bytes(batch.output() / "files" / kGbkLiSi / "index.json", R"({"案件识别码":"X1"})");
  auto stats = h.call("batch_progress_stats", {{"batch", batch.name()}});
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats.value()["case_count"], 1);
  EXPECT_EQ(stats.value()["steps"]["extract"], 1);
  EXPECT_EQ(stats.value()["steps"]["ocr"], 1);
}

}  // namespace
}  // namespace wrenby
