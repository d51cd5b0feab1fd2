// Exports: the module command lines, the copy of one file out of a batch
// output folder (what stays inside it and what is refused), and the tables,
// packages and file zips the stand-in writes for a processed batch.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include "case_data_harness.hpp"
#include "commands/exports.hpp"
#include "long_list_harness.hpp"

namespace wrenby::exports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::OutputBatch;
using testing::read_bytes;
using testing::write_bytes;
using testing::zip_member;
using testing::zip_members;

// Compares whole member names, so a path inside an archive is found only when it is spelt in full.
// The order of the names plays no part.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Turns four entities back into their characters, one entity at a time over the whole text.
// "&amp;" has to come last: "&amp;lt;" stands for the text "&lt;" and ends as just that, while
// decoding the ampersand first would make "&lt;" early and a later pass would turn it into "<".
std::string xml_unescaped(std::string text) {
  for (const auto& [entity, ch] :
       {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    // The search goes on behind the character just written, so a result is not decoded twice:
    // "&amp;amp;" becomes "&amp;" and stays so, where a search from the same place would shrink it
    // to "&".
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += ch.size()) {
      text.replace(at, entity.size(), ch);
    }
  }
  return text;
}

// The rows of a table workbook as records, keyed by its header row.
json sheet_records(const fs::path& workbook) {
  auto xml = zip_member(workbook, "xl/worksheets/sheet1.xml");
  // A fatal ASSERT needs a void function, and this one returns a value. So the failure is recorded
  // here and a null value goes back, which equals no array of records in a caller's comparison.
  if (!xml) {
    ADD_FAILURE() << workbook << " has no readable sheet";
    return json();
  }
  std::vector<std::vector<std::string>> rows;
  // Each turn reads one row and goes on from its end tag, so the cells of two rows do not mix. A
  // row without text cells still adds an empty entry. Without an end tag `end` is npos: the row
  // then reads to the end of the sheet, and the next search, started at npos, finds nothing and
  // ends the loop.
  for (std::size_t at = 0; (at = xml->find("<row ", at)) != std::string::npos;) {
    const std::size_t end = xml->find("</row>", at);
    rows.emplace_back();
    // A value's column is its place among the cells found by this exact tag. The sheet therefore
    // has to write each cell, an empty one too, in this form for the values behind it to stay
    // under their own headings.
    const std::string open = "<t xml:space=\"preserve\">";
    // find gives npos, the largest size_t, when no more cells follow, so the one test `t < end`
    // stops at the row's end and at the end of the sheet alike.
    for (std::size_t t = xml->find(open, at); t < end; t = xml->find(open, t)) {
      t += open.size();
      const std::size_t close = xml->find("</t>", t);
      rows.back().push_back(xml_unescaped(xml->substr(t, close - t)));
    }
    at = end;
  }
  json records = json::array();
  // Row 0 holds the keys, so records start at row 1. With a header alone, or with no row, the loop
  // does not run and the result is an empty array; rows[0] is read only when a second row exists.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    json record = json::object();
    // Stops at the shorter of the two rows: with three headings and two values the record gets two
    // keys, and the third is absent rather than empty, which counts as a difference when records
    // are compared.
    for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) record[rows[0][c]] = rows[r][c];
    records.push_back(std::move(record));
  }
  return records;
}

// Every table of the dashboard of `output` against the workbook of the same
// table that the export wrote into `dir`.
void expect_workbooks_as_dashboard(CommandHarness& h, const fs::path& output, const fs::path& dir) {
  // A fatal assertion in this helper ends only the helper; the calling test goes on with its next
  // line. The jurisdiction report is not among the three tables compared.
  auto board = h.call("inspect_dashboard", {{"output", output.string()}});
  ASSERT_TRUE(board.ok()) << board.error();
  for (const auto& [key, name] : {std::pair{"basic", "基本信息"}, {"element", "要素信息"}, {"case", "诉讼案件"}}) {
    const json& shown = board.value()["tables"][key];
    // Two empty tables would compare equal and prove nothing, so a table without rows fails here.
    ASSERT_FALSE(shown.empty()) << key;
    EXPECT_EQ(sheet_records(dir / (std::string(name) + ".xlsx")), shown) << name;
  }
}

TEST(ExportArgs, ValuesPassUnchangedAndPathsOneArgumentEach) {
  EXPECT_EQ(tables_args("批一", ""), (ArgList{"tables", "--batch", "批一", "--out-dir", ""}));
  EXPECT_EQ(batch_package_args("批一", "/o.zip", false), (ArgList{"batch", "--batch", "批一", "--out", "/o.zip"}));
  EXPECT_EQ(batch_package_args("批一", "/o.zip", true),
            (ArgList{"batch", "--batch", "批一", "--out", "/o.zip", "--with-evidence"}));
  EXPECT_EQ(case_package_args("批一", "P1", "/c.zip"),
            (ArgList{"case", "--batch", "批一", "--party-id", "P1", "--out", "/c.zip"}));
  // A path with a space, one that looks like an option and an empty one each stay one argument,
  // unquoted and in the order given.
  auto three = files_zip_args("批一", "/f.zip", {"files/P1/a b.png", "-x", ""});
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three.value(),
            (ArgList{"files", "--batch", "批一", "--out", "/f.zip", "--paths", "files/P1/a b.png", "-x", ""}));
  // The builder itself refuses an empty list, so it returns a result instead of a plain argument
  // list. The files zip command gives the same text, as the end of
  // FilesZipPacksOnlyFilesInsideTheOutputFolder shows.
  auto none = files_zip_args("批一", "/f.zip", {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "未选择任何文件");
}

// ---------------------------------------------------------------- export_output_file

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(out() / "files" / "P1" / "借款合同.pdf", "合同内容");
    write_bytes(out() / "民事起诉状" / "民事起诉状-P1.docx", "起诉状");
    write_bytes(batch_.scratch() / "outside.txt", "机密");
    write_bytes(batch_.scratch() / "out-old" / "旧.txt", "旧批次");
    // The link's own path lies inside the output folder and only its target lies outside. A check
    // of the spelling alone would let it pass; the links have to be resolved first.
    fs::create_symlink(batch_.scratch() / "outside.txt", out() / "files" / "P1" / "link.txt");
  }
  fs::path out() const { return batch_.output(); }
  Outcome copy(const std::string& src, const fs::path& dst) {
    return h_.call("export_output_file", {{"batch", batch_.name()}, {"src", src}, {"dst", dst.string()}});
  }

  // The harness stands before the batch because the batch is constructed with it. Members are
  // destroyed in reverse, so the batch goes while the harness is still there.
  CommandHarness h_;
  OutputBatch batch_{h_, "导出单文件"};
};

TEST_F(OutputFileTest, CopiesFilesInsideTheFolderIntoNewFolders) {
  const fs::path dst = batch_.scratch() / "目标" / "深" / "合同.pdf";
  auto relative = copy("files/P1/借款合同.pdf", dst);
  ASSERT_TRUE(relative.ok()) << relative.error();
  EXPECT_TRUE(relative.value().is_null());
  EXPECT_EQ(read_bytes(dst), "合同内容") << "the missing parents of dst are created";

  // An absolute source is accepted as long as it lies inside the output folder. It goes to the
  // same dst as the first copy, so a file already stands there.
  auto absolute = copy((out() / "民事起诉状" / "民事起诉状-P1.docx").string(), dst);
  ASSERT_TRUE(absolute.ok()) << absolute.error();
  EXPECT_EQ(read_bytes(dst), "起诉状") << "an existing file at dst is replaced";
}

TEST_F(OutputFileTest, RefusalsLeaveNothingBehind) {
  struct Case {
    std::string src;
    std::string error;
  };
  const std::string sibling = (batch_.scratch() / "out-old" / "旧.txt").string();
  const std::string climbing = "files/P1/../../../outside.txt";
  // Each message repeats the source as the caller spelt it, not as it resolves: the climbing path
  // keeps its "..". An empty source counts as something that is no file, and nothing follows the
  // colon.
  const Case cases[] = {
      {climbing, "路径越出批次输出目录，拒绝: " + climbing},
      {"files/P1/link.txt", "路径越出批次输出目录，拒绝: files/P1/link.txt"},
      {sibling, "路径越出批次输出目录，拒绝: " + sibling},
      {(batch_.scratch() / "outside.txt").string(),
       "路径越出批次输出目录，拒绝: " + (batch_.scratch() / "outside.txt").string()},
      {"", "不是文件："},
      {"files/P1", "不是文件：files/P1"},
      {"files/P1/没有.pdf", "文件不存在：files/P1/没有.pdf"},
  };
  // The parent of dst does not exist, and a successful copy would create it. One look after the
  // loop thus covers each case: the source has to be checked before any folder is made.
  const fs::path dst = batch_.scratch() / "不该有" / "x";
  for (const auto& c : cases) {
    auto r = copy(c.src, dst);
    ASSERT_FALSE(r.ok()) << c.src;
    EXPECT_EQ(r.error(), c.error) << c.src;
  }
  EXPECT_FALSE(fs::exists(dst.parent_path())) << "a refused copy creates nothing";
}

TEST_F(OutputFileTest, OutputFolderThatCannotBeUsed) {
  // A batch nobody created is reported through its configuration, which has no output folder, and
  // not as an unknown name.
  auto unknown = h_.call("export_output_file", {{"batch", "没有的批次"}, {"src", "a"}, {"dst", "/tmp/x"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "批次配置缺少 output_dir");

  // The folder the batch was given is gone (removed by hand, an unplugged disk).
  OutputBatch empty(h_, "导出无目录");
  fs::remove_all(empty.output());
  auto missing = h_.call("export_output_file", {{"batch", empty.name()}, {"src", "a"}, {"dst", "/tmp/x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("批次输出目录不可用: No such file or directory", 0), 0u) << missing.error();
}

TEST(OutputFileCopy, DestinationFolderThatCannotBeMade) {
  testing::ScratchDir dir;
  write_bytes(dir.path() / "out" / "a.txt", "a");
  write_bytes(dir.path() / "blocker", "a file where a folder should go");
  // "blocker" is a regular file, so no folder can be made below it. The source is fine, which
  // leaves the destination as the only reason to fail. The function is called directly, without
  // the dispatcher or a batch.
  auto st = copy_out_of((dir.path() / "out").string(), "a.txt", (dir.path() / "blocker" / "sub" / "a.txt").string());
  ASSERT_FALSE(st.ok());
  // rfind with position 0 looks at the start of the text only, so a result of 0 means "begins
  // with". What follows the prefix is left open, as it comes from the system.
  EXPECT_EQ(st.error().rfind("创建目标目录失败: ", 0), 0u) << st.error();
}

// ---------------------------------------------------------------- module exports

class PackageTest : public testing::ProcessedBatchSuite<PackageTest> {
 public:
  static constexpr const char* kBatch = "导出批次";

 protected:
  void SetUp() override {
    // The test bodies use h_ and batch_ without a null check, so after a fatal failure recorded by
    // this point the body is skipped instead of run.
    if (HasFatalFailure()) GTEST_SKIP();
  }

  // Each test gets its own fixture object and with it an empty destination folder, so archives of
  // the same name in two tests do not meet.
  testing::ScratchDir dest_;
};

TEST_F(PackageTest, BatchPackageHoldsTablesAndDocumentsAndOnAskTheCaseFiles) {
  const std::string pid = batch_->party_id_of("李四");
  const fs::path lean = dest_.path() / "批次.zip";
  auto r = h_->call("export_batch_package",
                    {{"batch", batch_->name()}, {"outPath", lean.string()}, {"withEvidence", false}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["ok"], true);
  EXPECT_EQ(r.value()["out"], lean.string());
  auto members = zip_members(lean);
  // The count reported has to be the number of members really in the archive, read back from the
  // file, not the number of files asked for.
  EXPECT_EQ(r.value()["count"], members.size());
  EXPECT_TRUE(r.value()["size_mb"].is_number());
  for (const char* table : {"基本信息.xlsx", "要素信息.xlsx", "诉讼案件.xlsx", "管辖报告.xlsx"}) {
    EXPECT_TRUE(has(members, table)) << table;
  }
  EXPECT_TRUE(has(members, "民事起诉状/民事起诉状-" + pid + ".docx"));
  EXPECT_TRUE(has(members, "证据目录/证据目录-" + pid + ".pdf"));
  EXPECT_FALSE(std::any_of(members.begin(), members.end(), [](auto& m) { return m.rfind("files/", 0) == 0; }))
      << "no case files without --with-evidence";

  const fs::path full = dest_.path() / "全部.zip";
  auto r2 =
      h_->call("export_batch_package", {{"batch", batch_->name()}, {"outPath", full.string()}, {"withEvidence", true}});
  ASSERT_TRUE(r2.ok()) << r2.error();
  auto all = zip_members(full);
  EXPECT_TRUE(has(all, "files/" + pid + "/扫描件_借款合同_002.png"));
  EXPECT_TRUE(has(all, "files/" + pid + "/basic.json"));
  // Strictly more, so asking for the case files has to add members to those of the lean package.
  EXPECT_GT(all.size(), members.size());

  // The payloads of both exports above are searched, and one line with the module's prefix is
  // enough.
  auto lines = h_->app.payloads("atom:log");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.rfind("[export] ", 0) == 0; }))
      << "the package's progress streams to the console";
}

TEST_F(PackageTest, CasePackageHoldsTheMaterialsAndTheCaseDocuments) {
  const std::string pid = batch_->party_id_of("李四");
  const fs::path zip = dest_.path() / "案件.zip";
  auto r = h_->call("export_case_package", {{"batch", batch_->name()}, {"partyId", pid}, {"outPath", zip.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  auto members = zip_members(zip);
  std::sort(members.begin(), members.end());
  const std::vector<std::string> expected = {"材料/催收通知记录.txt",
                                             "材料/扫描件_借款合同_001.png",
                                             "材料/扫描件_借款合同_002.png",
                                             "材料/扫描件_身份证_001.png",
                                             "材料/扫描件_逾期还款查询单_001.png",
                                             "材料/还款流水.txt",
                                             "民事起诉状/民事起诉状-" + pid + ".docx",
                                             "证据目录/证据目录-" + pid + ".docx",
                                             "证据目录/证据目录-" + pid + ".pdf"};
  // The comparison is about which members exist, not their order, so both lists are sorted the
  // same way. As whole lists are compared, an extra member such as basic.json, or one packed
  // twice, fails the test too.
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(members, sorted);
  EXPECT_EQ(r.value()["count"], expected.size());

  // Here a refusal is a failed command, unlike the files zip, where the module answers normally
  // with ok false. The text is searched for and not compared whole, since other output may stand
  // around it.
  auto unknown =
      h_->call("export_case_package", {{"batch", batch_->name()}, {"partyId", "P不存在"}, {"outPath", zip.string()}});
  ASSERT_FALSE(unknown.ok()) << "a refused streaming export fails the command";
  EXPECT_NE(unknown.error().find("案件不存在：P不存在"), std::string::npos) << unknown.error();
}

// The materials package holds what the cloud upload sends: a material flagged
// "不上传" stays out, and is back once the flag is off.
TEST_F(PackageTest, CasePackageLeavesOutWhatIsNotUploaded) {
  const std::string pid = batch_->party_id_of("王五");
  // `off` speaks of the "不上传" mark, not of the upload: flag(false) sets the mark and keeps the
  // file out of the package, flag(true) lifts it. The ASSERT ends only this lambda.
  auto flag = [&](bool off) {
    auto r = h_->call("material_set_upload_flag", {{"batch", batch_->name()},
                                                   {"partyId", pid},
                                                   {"filenamesJson", json::array({"还款流水.txt"}).dump()},
                                                   {"off", off}});
    ASSERT_TRUE(r.ok()) << r.error();
  };
  // Each call gets its own archive name, so the second reading cannot see what the first export
  // wrote. The lambda returns a value, which is why it uses EXPECT and not ASSERT.
  auto members = [&](const char* name) {
    const fs::path zip = dest_.path() / name;
    auto r = h_->call("export_case_package", {{"batch", batch_->name()}, {"partyId", pid}, {"outPath", zip.string()}});
    EXPECT_TRUE(r.ok()) << r.error();
    return zip_members(zip);
  };
  flag(false);
  const auto kept = members("不上传.zip");
  EXPECT_FALSE(has(kept, "材料/还款流水.txt"));
  EXPECT_TRUE(has(kept, "材料/扫描件_身份证_001.png"));
  EXPECT_TRUE(has(kept, "民事起诉状/民事起诉状-" + pid + ".docx"));
  // Lifting the mark shows that the mark alone kept the file out, and leaves the case as it was
  // found.
  flag(true);
  EXPECT_TRUE(has(members("恢复上传.zip"), "材料/还款流水.txt"));
}

TEST_F(PackageTest, CasePackageRefusesACaseFolderLinkedOutOfTheOutputFolder) {
  write_bytes(dest_.path() / "外部" / "secret.txt", "外部");
  // The link stands where a case's folder would, and its name is what the call passes as partyId.
  const fs::path link = batch_->output() / "files" / "P外链";
  fs::create_directory_symlink(dest_.path() / "外部", link);
  const fs::path zip = dest_.path() / "外链.zip";
  auto r =
      h_->call("export_case_package", {{"batch", batch_->name()}, {"partyId", "P外链"}, {"outPath", zip.string()}});
  // Removed before the first assertion: a fatal one returns at once and would leave the link in
  // the batch's output folder.
  fs::remove(link);
  ASSERT_FALSE(r.ok()) << "the case folder leads out of the output folder";
  EXPECT_NE(r.error().find("路径越出批次输出目录，拒绝: files/P外链"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(PackageTest, FilesZipPacksOnlyFilesInsideTheOutputFolder) {
  const std::string pid = batch_->party_id_of("张三");
  const fs::path zip = dest_.path() / "选中.zip";
  // One path is relative and the other absolute. Both become members under their path relative to
  // the output folder, in the order they were asked for, as the unsorted comparison below
  // requires.
  const std::string a = "files/" + pid + "/还款流水.txt";
  const std::string b = (batch_->output() / "files" / pid / "扫描件_身份证_001.png").string();
  auto r = h_->call("export_files_zip", {{"batch", batch_->name()}, {"outPath", zip.string()}, {"paths", {a, b}}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["ok"], true);
  EXPECT_EQ(r.value()["count"], 2);
  EXPECT_EQ(zip_members(zip), (std::vector<std::string>{a, "files/" + pid + "/扫描件_身份证_001.png"}));

  write_bytes(dest_.path() / "secret.txt", "外部");
  fs::create_symlink(dest_.path() / "secret.txt", batch_->output() / "files" / pid / "偷.txt");
  const fs::path refused_zip = dest_.path() / "拒绝.zip";
  // Three ways out of the folder: climbing with "..", an absolute path and a link. Each list
  // begins with the good path `a`, so one bad path has to refuse the whole archive and not just be
  // left out.
  for (const std::string& bad :
       std::vector<std::string>{"files/" + pid + "/../../../secret.txt", (dest_.path() / "secret.txt").string(),
                                "files/" + pid + "/偷.txt"}) {
    auto refused = h_->call("export_files_zip",
                            {{"batch", batch_->name()}, {"outPath", refused_zip.string()}, {"paths", {a, bad}}});
    ASSERT_TRUE(refused.ok()) << "a refusal is the module's normal result: " << refused.error();
    EXPECT_EQ(refused.value()["ok"], false) << bad;
    EXPECT_EQ(refused.value()["error"], "路径越出批次输出目录，拒绝: " + bad);
    EXPECT_FALSE(fs::exists(refused_zip)) << bad;
  }
  fs::remove(batch_->output() / "files" / pid / "偷.txt");

  auto empty =
      h_->call("export_files_zip", {{"batch", batch_->name()}, {"outPath", zip.string()}, {"paths", json::array()}});
  ASSERT_FALSE(empty.ok()) << "refused before any child, not by the module";
  EXPECT_EQ(empty.error(), "未选择任何文件");
}

// The text of a refusal, whether the module answered ok false or the command failed.
std::string refusal_text(const Outcome& r) {
  // Callers search the returned text for the reason, so both forms of refusal are brought to one
  // string. An answer without "error" gives an empty text, and the caller's search then fails.
  if (!r.ok()) return r.error();
  EXPECT_EQ(r.value()["ok"], false) << r.value().dump();
  return r.value().value("error", "");
}

// An export replaces only a regular file: a FIFO, a link or a folder where
// the package or a table would go is refused and left as it was.
TEST_F(PackageTest, AnExportReplacesOnlyARegularFile) {
  const std::string pid = batch_->party_id_of("张三");
  const fs::path dir = dest_.path() / "挡路";
  fs::create_directories(dir / "目录.zip");
  // Opening a FIFO for writing waits until someone reads from it, so a target has to be refused by
  // its kind before it is opened; otherwise the export would hang here.
  ASSERT_EQ(::mkfifo((dir / "管道.zip").c_str(), 0600), 0);
  write_bytes(dir / "别处.txt", "keep");
  fs::create_symlink(dir / "别处.txt", dir / "链接.zip");
  const std::string member = "files/" + pid + "/还款流水.txt";
  struct Case {
    const char* name;
    const char* says;
  };
  // Either the wording for the particular kind or the general "不是普通文件" is accepted for each of the
  // three targets.
  for (const Case& c : {Case{"管道.zip", "不是普通文件"}, Case{"链接.zip", "链接"}, Case{"目录.zip", "目录"}}) {
    auto r = h_->call("export_files_zip",
                      {{"batch", batch_->name()}, {"outPath", (dir / c.name).string()}, {"paths", {member}}});
    const std::string text = refusal_text(r);
    EXPECT_TRUE(text.find(c.says) != std::string::npos || text.find("不是普通文件") != std::string::npos)
        << c.name << ": " << text;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "管道.zip"));
  EXPECT_TRUE(fs::is_symlink(dir / "链接.zip"));
  // The link itself surviving is not enough; the file it leads to must keep its content, or the
  // export wrote through the link.
  EXPECT_EQ(read_bytes(dir / "别处.txt"), "keep");

  const fs::path tables = dest_.path() / "三表挡路";
  fs::create_directories(tables);
  ASSERT_EQ(::mkfifo((tables / "基本信息.xlsx").c_str(), 0600), 0);
  auto r = h_->call("export_tables", {{"batch", batch_->name()}, {"outDir", tables.string()}});
  EXPECT_NE(refusal_text(r).find("不是普通文件"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(tables / "基本信息.xlsx"));
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << "no temporary file stays: " << e.path();
  }
}

// More paths than the command line takes, each spelt long ("./" over and
// over): the one archive gets them all by file.
TEST_F(PackageTest, FilesZipTakesMorePathsThanTheCommandLineHolds) {
  const std::string pid = batch_->party_id_of("张三");
  const std::string a = "files/" + pid + "/还款流水.txt";
  const std::string b = "files/" + pid + "/扫描件_身份证_001.png";
  std::string padding;
  // 1900 times two characters makes 3800 bytes of padding that change nothing about which file a
  // path names.
  for (int i = 0; i < 1900; ++i) padding += "./";
  std::vector<std::string> paths;
  // The division rounds down, losing less than one path's worth, and 20 paths are added. The
  // padding alone is then more than 19 × 3800 = 72200 bytes over the budget, whatever the budget
  // is.
  const std::size_t n = arg_limits::list_budget() / padding.size() + 20;
  // The many paths spell only two files, in turn and beginning with `a`. The archive therefore has
  // to hold each file once, in the order of first appearance.
  for (std::size_t i = 0; i < n; ++i) paths.push_back(padding + (i % 2 ? b : a));
  testing::CallLog log;
  const fs::path zip = dest_.path() / "许多.zip";
  auto r = h_->call("export_files_zip", {{"batch", batch_->name()}, {"outPath", zip.string()}, {"paths", paths}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["ok"], true) << r.value().dump();
  EXPECT_EQ(zip_members(zip), (std::vector<std::string>{a, b}));

  // The last path of the list is read too.
  paths.push_back(padding + "files/" + pid + "/没有这个.txt");
  auto missing =
      h_->call("export_files_zip",
               {{"batch", batch_->name()}, {"outPath", (dest_.path() / "缺.zip").string()}, {"paths", paths}});
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing.value()["error"], "文件不存在：" + paths.back());
  // One run for each of the two calls, so the long list was not cut into several runs, as one
  // archive cannot be put together from parts.
  auto runs = testing::recorded_runs(log, "atoms.export", "files");
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) testing::expect_handed_by_file(run, "--paths");
}

TEST_F(PackageTest, TablesAreCopiedAsWorkbooks) {
  const fs::path dir = dest_.path() / "三表";
  auto r = h_->call("export_tables", {{"batch", batch_->name()}, {"outDir", dir.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["ok"], true);
  EXPECT_EQ(r.value()["count"], 4);
  EXPECT_EQ(r.value()["missing"], json::array());
  EXPECT_EQ(r.value()["out_dir"], dir.string());
  for (const char* table : {"基本信息.xlsx", "要素信息.xlsx", "诉讼案件.xlsx", "管辖报告.xlsx"}) {
    EXPECT_TRUE(has(zip_members(dir / table), "xl/worksheets/sheet1.xml")) << table;
  }

  // A batch with no tables yet is no error: nothing is copied and the four tables are named as
  // missing, in their fixed order.
  OutputBatch fresh(*h_, "导出空批次");
  auto none = h_->call("export_tables", {{"batch", fresh.name()}, {"outDir", dir.string()}});
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none.value()["count"], 0);
  EXPECT_EQ(none.value()["missing"], (json{"基本信息", "要素信息", "诉讼案件", "管辖报告"}));
}

// The folder the user picked may be a link to a folder: the tables land in
// the folder it leads to. Each table file inside gets the checks of every
// export's target, checked for all before any is written: a link, a folder
// or a FIFO where a table would go refuses the export and the folder stays
// as it was; a link there is never written through.
TEST_F(PackageTest, TablesGoThroughALinkedFolderAndReplaceOnlyRegularFiles) {
  const char* const kTables[] = {"基本信息.xlsx", "要素信息.xlsx", "诉讼案件.xlsx", "管辖报告.xlsx"};
  struct Case {
    const char* what;
    std::function<void(const fs::path& real)> plant;  // what stands in the folder beforehand
    const char* says;                                 // in the refusal; null when the export is done
  };
  const Case cases[] = {
      {"an empty folder", [](const fs::path&) {}, nullptr},
      {"earlier exports",
       [&](const fs::path& real) {
         for (const char* t : kTables) write_bytes(real / t, "旧");
       },
       nullptr},
      {"a link as the last table",
       [](const fs::path& real) {
         write_bytes(real.parent_path() / "别处.xlsx", "别处");
         // The link stands in place of the last table. An export that checked and wrote table by
         // table would have written three files before it got here, and the comparison of the
         // folder would show them.
         fs::create_symlink(real.parent_path() / "别处.xlsx", real / "管辖报告.xlsx");
       },
       "目标是链接"},
      {"a folder as a table", [](const fs::path& real) { fs::create_directories(real / "要素信息.xlsx"); },
       "目标是目录"},
      {"a FIFO as the first table",
       [](const fs::path& real) { ASSERT_EQ(::mkfifo((real / "基本信息.xlsx").c_str(), 0600), 0); },
       "目标不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so what one case plants does not stand in the way of the next.
    testing::ScratchDir place;
    const fs::path real = place.path() / "真目录";
    const fs::path link = place.path() / "链接目录";
    fs::create_directories(real);
    fs::create_symlink(real, link);
    c.plant(real);
    // Only regular files are read, as reading a FIFO would wait for a writer. is_regular_file
    // follows links, so a planted link is recorded with its target's content, and a write through
    // it shows up as a difference.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(real)) {
      before[e.path().filename().string()] = e.is_regular_file() ? read_bytes(e.path()) : "";
    }

    auto r = h_->call("export_tables", {{"batch", batch_->name()}, {"outDir", link.string()}});
    if (!c.says) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value()["ok"], true) << r.value().dump();
      // The answer names the folder as the caller gave it, the link, and not the folder it
      // resolves to.
      EXPECT_EQ(r.value()["out_dir"], link.string());
      for (const char* t : kTables) {
        EXPECT_FALSE(fs::is_symlink(real / t)) << t;
        EXPECT_TRUE(has(zip_members(real / t), "xl/worksheets/sheet1.xml")) << t;
      }
      continue;
    }
    const std::string text = refusal_text(r);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(real)) {
      after[e.path().filename().string()] = e.is_regular_file() ? read_bytes(e.path()) : "";
    }
    EXPECT_EQ(after, before) << "nothing of a refused export is written, nor through a link";
  }
}

TEST_F(PackageTest, TheTableWorkbooksHoldTheRowsAndColumnsOfTheDashboard) {
  const fs::path dir = dest_.path() / "同看板";
  auto r = h_->call("export_tables", {{"batch", batch_->name()}, {"outDir", dir.string()}});
  ASSERT_TRUE(r.ok()) << r.error();
  expect_workbooks_as_dashboard(*h_, batch_->output(), dir);

  // A data folder that no case folder of the batch has, with fields that are
  // no plain text, shows in both alike.
  OutputBatch fresh(*h_, "导出手写案件");
  // The name holds characters that XML must escape, and the other fields are a list, numbers as
  // text, a boolean and a null. The dashboard and the workbook have to turn each of them into the
  // same text.
  write_bytes(fresh.output() / "files" / "P手写" / "basic.json", json{{"被告名称", "手写<甲>&乙"},
                                                                      {"证件号码", json::array({"1", "2"})},
                                                                      {"逾期本金", "1,000.5"},
                                                                      {"逾期利息", "2"},
                                                                      {"合同利率", true},
                                                                      {"借款金额", nullptr}}
                                                                     .dump());
  const fs::path hand = dest_.path() / "手写";
  auto h = h_->call("export_tables", {{"batch", fresh.name()}, {"outDir", hand.string()}});
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(h.value()["count"], 3) << "no jurisdiction report without jurisdiction.json";
  EXPECT_EQ(h.value()["missing"], json{"管辖报告"});
  expect_workbooks_as_dashboard(*h_, fresh.output(), hand);
  auto element = sheet_records(hand / "要素信息.xlsx");
  ASSERT_EQ(element.size(), 1u);
  // The two overdue amounts added up: "1,000.5" loses its comma, plus 2 gives 1002.5, written with
  // two decimals.
  EXPECT_EQ(element[0]["诉讼标的额"], "1002.50");
  EXPECT_EQ(element[0]["合同利率"], "true");
}

}  // namespace
}  // namespace wrenby::exports
