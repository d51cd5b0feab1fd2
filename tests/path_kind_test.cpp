// Paths that a command hands to a child to read or to write: a FIFO, a
// device, a folder or (for a write) a link is refused before any child
// starts, so no call waits on a file that blocks and no export lands where
// nobody asked. Through the real dispatcher and the stand-in.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "commands/path_kind.hpp"
#include "standin_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CallLog;
using testing::ScratchDir;
using testing::write_bytes;

// One folder with a file of each kind the checks tell apart.
class PathKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(file("rules.yaml"), "domain: complaint\nrules: []\n");
    write_bytes(file("elsewhere.yaml"), "kept");
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    fs::create_symlink(file("elsewhere.yaml"), file("link.yaml"));
    fs::create_symlink(file("pipe"), file("link-to-pipe"));
    fs::create_directories(file("folder"));
  }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }

  ScratchDir dir_;
  testing::CommandHarness h_;
};

TEST_F(PathKinds, AFileToReadThatIsNoRegularFileIsRefusedBeforeAnyChild) {
  struct Case {
    const char* command;
    std::string path;
    json args;
    std::string error;
  };
  const std::string pipe = file("pipe");
  const Case cases[] = {
      {"import_adjust_rules",
       pipe,
       {{"domain", "complaint"}, {"batch", "B"}, {"path", pipe}},
       "读取规则文件失败: " + pipe + " 不是普通文件"},
      {"import_adjust_rules",
       file("link-to-pipe"),
       {{"domain", "case"}, {"batch", "B"}, {"path", file("link-to-pipe")}, {"mode", "replace"}},
       "读取规则文件失败: " + file("link-to-pipe") + " 不是普通文件"},
      {"import_adjust_rules",
       file("folder"),
       {{"domain", "material"}, {"batch", "B"}, {"path", file("folder")}},
       "读取规则文件失败: " + file("folder") + " 不是普通文件"},
      {"import_adjust_rules",
       "/dev/zero",
       {{"domain", "basic"}, {"batch", "B"}, {"path", "/dev/zero"}},
       "读取规则文件失败: /dev/zero 不是普通文件"},
      {"detect_columns", pipe, {{"taizhangPath", pipe}}, "读取台账失败: " + pipe + " 不是普通文件"},
      {"create_batch",
       pipe,
       {{"name", "管道台账"}, {"casesDir", file("folder")}, {"taizhangPath", pipe}},
       "创建批次失败: " + pipe + " 不是普通文件"},
      {"update_batch", pipe, {{"batch", "B"}, {"taizhangPath", pipe}}, "更新批次失败: " + pipe + " 不是普通文件"},
      {"run_onboard",
       pipe,
       {{"casesDir", file("folder")}, {"taizhang", pipe}, {"name", "接入"}},
       "启动接入失败: " + pipe + " 不是普通文件"},
      {"backfill_plan",
       pipe,
       {{"batch", "B"}, {"files", json::array({file("rules.yaml"), pipe})}},
       "回填匹配失败: " + pipe + " 不是普通文件"},
      {"account_brand_logo", pipe, {{"path", pipe}}, "读取 logo 文件失败: " + pipe + " 不是普通文件"},
  };
  for (const auto& c : cases) {
    CallLog log;
    auto r = h_.call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.path << ": " << r.value().dump();
    EXPECT_EQ(r.error(), c.error) << c.command;
    EXPECT_EQ(log.lines(), "") << c.command << ": no child started";
  }
}

TEST_F(PathKinds, ARuleFileReachedThroughALinkIsReadByTheChild) {
  for (const std::string& path : {file("rules.yaml"), file("link.yaml")}) {
    CallLog log;
    auto r = h_.call("import_adjust_rules", {{"domain", "complaint"}, {"batch", "导入-链接"}, {"path", path}});
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    EXPECT_NE(log.lines().find("import"), std::string::npos) << path << ": the child reads it";
  }
  // A path that names nothing is the child's to report, in its own words.
  auto missing = h_.call("import_adjust_rules", {{"domain", "complaint"}, {"batch", "B"}, {"path", file("none")}});
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing.value()["ok"], false);
  EXPECT_NE(missing.value().value("error", "").find("读取规则文件失败"), std::string::npos) << missing.value().dump();
}

TEST_F(PathKinds, AnExportOverALinkOrAnythingButARegularFileIsRefused) {
  struct Case {
    const char* command;
    std::string target;
    json args;
    std::string error;
  };
  auto rules = [](const std::string& path) { return json{{"domain", "complaint"}, {"batch", "B"}, {"path", path}}; };
  const std::string pipe = file("pipe");
  const std::string link = file("link.yaml");
  const Case cases[] = {
      {"export_adjust_rules", pipe, rules(pipe), "写入规则文件失败: " + pipe + " 不是普通文件，拒绝覆盖"},
      {"export_adjust_rules", link, rules(link), "写入规则文件失败: " + link + " 是符号链接，拒绝覆盖"},
      {"export_adjust_rules", "/dev/zero", rules("/dev/zero"), "写入规则文件失败: /dev/zero 不是普通文件，拒绝覆盖"},
      {"export_adjust_rules", file("folder"), rules(file("folder")),
       "写入规则文件失败: " + file("folder") + " 不是普通文件，拒绝覆盖"},
      {"export_batch_package",
       link,
       {{"batch", "B"}, {"outPath", link}, {"withEvidence", false}},
       "导出失败: " + link + " 是符号链接，拒绝覆盖"},
      {"export_case_package",
       pipe,
       {{"batch", "B"}, {"partyId", "P1"}, {"outPath", pipe}},
       "导出失败: " + pipe + " 不是普通文件，拒绝覆盖"},
      {"export_files_zip",
       file("link-to-pipe"),
       {{"batch", "B"}, {"outPath", file("link-to-pipe")}, {"paths", json::array({file("rules.yaml")})}},
       "导出失败: " + file("link-to-pipe") + " 是符号链接，拒绝覆盖"},
  };
  for (const auto& c : cases) {
    CallLog log;
    auto r = h_.call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.target << ": " << r.value().dump();
    EXPECT_EQ(r.error(), c.error) << c.command;
    EXPECT_EQ(log.lines(), "") << c.command << ": no child started";
  }
  EXPECT_EQ(testing::read_bytes(file("elsewhere.yaml")), "kept") << "nothing written through the link";

  // A new file, or a regular one to replace, is the child's to write.
  for (const std::string& path : {file("new.yaml"), file("rules.yaml")}) {
    auto r = h_.call("export_adjust_rules", rules(path));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    EXPECT_EQ(r.value()["ok"], true) << path << ": " << r.value().dump();
  }
}

TEST(PathKind, TheChecksTellTheKindsApart) {
  ScratchDir dir;
  const std::string regular = (dir.path() / "a").string();
  const std::string link = (dir.path() / "l").string();
  write_bytes(regular, "x");
  fs::create_symlink(regular, link);
  struct Case {
    std::string path;
    bool source_ok;
    bool target_ok;
  };
  const Case cases[] = {
      {regular, true, true},
      {link, true, false},
      {(dir.path() / "missing").string(), true, true},
      {"", true, true},
      {dir.path().string(), false, false},
      {"/dev/null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_kind::check_source(c.path, "读失败: ").ok(), c.source_ok) << c.path;
    EXPECT_EQ(path_kind::check_target(c.path, "写失败: ").ok(), c.target_ok) << c.path;
  }
}

}  // namespace
}  // namespace wrenby
