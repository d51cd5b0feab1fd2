// Opening a case file with the desktop's default application (names refused
// before anything runs, links out of the output folder refused before the
// opener is asked) and ledger column detection on the sample ledger.
#include <algorithm>

#include "case_data_harness.hpp"
#include "commands/case_files.hpp"

namespace wrenby::case_files {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::OutputBatch;
using testing::ScopedEnv;
using testing::write_bytes;

// Drives open_case_file through the harness over a hand-filled batch, and detect_columns over the
// sample ledger. SetUp lays out case P1 with a plain file, a subfolder and two links, one leading
// out of the output folder and one to a neighbouring case. The tests then follow a request through
// its stages: the name check, the lookup of the output folder, the check of the path, and the
// opener, whose recorded calls show how far a request came.
class OpenCaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(case_dir() / "借款合同.pdf", "%PDF");
    // A real file, so its refusal below is due to the two dots in its name and not to a missing
    // file.
    write_bytes(case_dir() / "a..b.pdf", "two dots in the middle");
    fs::create_directories(case_dir() / "子目录");
    // Lies in the scratch folder beside `out`, hence outside the batch's output folder.
    write_bytes(batch_.scratch() / "elsewhere.pdf", "outside");
    fs::create_symlink(batch_.scratch() / "elsewhere.pdf", case_dir() / "外链.pdf");
    write_bytes(batch_.output() / "files" / "P2" / "邻案.pdf", "next case");
    // Leaves the case folder P1 but not the output folder, which is the boundary that counts.
    fs::create_symlink(batch_.output() / "files" / "P2" / "邻案.pdf", case_dir() / "内链.pdf");
  }
  fs::path case_dir() const { return batch_.output() / "files" / "P1"; }
  Outcome open(const std::string& party_id, const std::string& filename) {
    return h_.call("open_case_file", {{"batch", batch_.name()}, {"partyId", party_id}, {"filename", filename}});
  }

  // Must be declared before batch_, which keeps a reference to it and calls delete_batch through
  // it in its destructor.
  CommandHarness h_;
  OutputBatch batch_{h_, "打开文件"};
};

TEST_F(OpenCaseFileTest, BadNamesAreRefusedBeforeAnyChildRuns) {
  // Any batch child now ends without a RESULT line: a refusal that came after
  // the output-folder lookup would show that instead of the name's text.
  ScopedEnv mode("STANDIN_RESULT_MODE", "none");
  // Both settings are locals of the test body, so they end before batch_ is destroyed, whose
  // delete_batch call expects to succeed.
  ScopedEnv target("STANDIN_TARGET", "atoms.batch");
  // `refused` is the part the message must quote: for P1/.. with x.pdf it is the party id, for P1
  // with ..\x.pdf the file name.
  struct Case {
    std::string party_id;
    std::string filename;
    std::string refused;
  };
  const Case cases[] = {
      {"P1", "", ""},
      {"P1", "子目录/x.pdf", "子目录/x.pdf"},
      {"P1", "..\\x.pdf", "..\\x.pdf"},
      {"P1", "子\\x.pdf", "子\\x.pdf"},
      {"P1", "..", ".."},
      {"P1", "a..b.pdf", "a..b.pdf"},
      {"P1", ".", "."},
      {"", "借款合同.pdf", ""},
      {".", "借款合同.pdf", "."},
      {"..", "借款合同.pdf", ".."},
      {"P1/..", "x.pdf", "P1/.."},
      {"a\\b", "x.pdf", "a\\b"},
  };
  for (const auto& c : cases) {
    auto r = open(c.party_id, c.filename);
    ASSERT_FALSE(r.ok()) << c.party_id << " / " << c.filename;
    EXPECT_EQ(r.error(), "非法文件名：" + c.refused) << c.party_id << " / " << c.filename;
  }
  // The control for the loop above: under the same settings a good name does fail at the lookup,
  // which proves that the earlier messages came before it.
  auto looked_up = open("P1", "借款合同.pdf");
  ASSERT_FALSE(looked_up.ok());
  EXPECT_EQ(looked_up.error(), "batch 无 RESULT 行") << "a good name goes on to the lookup";
  EXPECT_TRUE(h_.app.opened().empty());
}

// The opener is handed the resolved path, so 内链.pdf is recorded as its target under P2. Success
// carries a null value.
TEST_F(OpenCaseFileTest, AGoodFileReachesTheOpener) {
  auto r = open("P1", "借款合同.pdf");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());
  auto inside = open("P1", "内链.pdf");
  ASSERT_TRUE(inside.ok()) << "a link that stays inside the output folder is fine: " << inside.error();
  EXPECT_EQ(h_.app.opened(), (std::vector<std::string>{fs::canonical(case_dir() / "借款合同.pdf").string(),
                                                       fs::canonical(batch_.output() / "files/P2/邻案.pdf").string()}));
}

TEST_F(OpenCaseFileTest, WhatIsNoFileInsideTheFolderNeverReachesTheOpener) {
  const std::string dir = (case_dir() / "子目录").string();
  const std::string missing = (case_dir() / "没有.pdf").string();
  const std::string link = (case_dir() / "外链.pdf").string();
  // A subfolder gets the same message as a missing file. For the outside link the error names the
  // link itself, not the place it points to.
  const std::pair<std::string, std::string> cases[] = {
      {"子目录", "文件不存在：" + dir},
      {"没有.pdf", "文件不存在：" + missing},
      {"外链.pdf", "路径越出批次输出目录，拒绝: " + link},
  };
  for (const auto& [name, error] : cases) {
    auto r = open("P1", name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), error);
  }
  EXPECT_TRUE(h_.app.opened().empty());
}

// The file is a good one, so the failure can only come from the opener; its text is kept behind
// the command's own prefix.
TEST_F(OpenCaseFileTest, TheOpenersRefusalIsTheCommandsFailure) {
  h_.app.set_open_result(Failure{"No application is registered as handling this file"});
  auto r = open("P1", "借款合同.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "打开文件失败: No application is registered as handling this file");
}

// The map runs from the field name to the ledger's header, as in 被告名称 to 姓名.
TEST(DetectColumns, TheSampleLedgersHeaderRow) {
  CommandHarness h;
  auto r = h.call("detect_columns", {{"taizhangPath", std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const json& map = r.value()["column_map"];
  ASSERT_TRUE(map.is_object());
  EXPECT_EQ(map["被告名称"], "姓名");
  EXPECT_EQ(map["证件号码"], "身份证号");
  EXPECT_EQ(map["案件ID"], "案件ID");
  EXPECT_EQ(map["合同利率"], "合同年利率");
  EXPECT_EQ(map["原告名称"], "放款机构");
  // Five pairs are spelled out; the count catches a column gained or lost among the others.
  EXPECT_EQ(map.size(), 12u) << map.dump();

  testing::ScratchDir dir;
  write_bytes(dir.path() / "坏.xlsx", "not a zip");
  const std::pair<std::string, std::string> refused[] = {
      {(dir.path() / "没有.xlsx").string(), "台账文件不存在："},
      {(dir.path() / "坏.xlsx").string(), "读取台账失败"},
  };
  for (const auto& [path, reason] : refused) {
    auto bad = h.call("detect_columns", {{"taizhangPath", path}});
    ASSERT_FALSE(bad.ok()) << path << ": " << bad.value().dump();
    // Looks for the reason as a substring, since the messages may go on with a path or details.
    EXPECT_NE(bad.error().find(reason), std::string::npos) << bad.error();
  }
}

}  // namespace
}  // namespace wrenby::case_files
