// Backfill of stamped scans: the module command lines, the stream on
// "backfill:log", a failed run, and the stand-in's writes into the cases.
#include "commands/backfill.hpp"
#include "case_data_harness.hpp"
#include "long_list_harness.hpp"

namespace wrenby::backfill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ArgListCase;
using testing::CallLog;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_bytes;

// Null and false both leave a switch out; true adds "--no-vlm" or "--no-linkage" at the end.
// "--files" is there even with no file behind it.
TEST(BackfillArgs, FilesAlwaysFlaggedAndSwitchesOnlyWhenTrue) {
  const std::vector<std::string> none;
  // A name starting with a dash and one holding a space must each come through as a single
  // unchanged argument, without quoting.
  const std::vector<std::string> three{"/s/a.pdf", "/s/-b.pdf", "/s/c d.png"};
  const ArgListCase cases[] = {
      {"plan, no file, null switch", plan_args("批一", none, std::nullopt), {"plan", "--batch", "批一", "--files"}},
      {"plan, three files, false switch",
       plan_args("批一", three, false),
       {"plan", "--batch", "批一", "--files", "/s/a.pdf", "/s/-b.pdf", "/s/c d.png"}},
      {"plan, vision off",
       plan_args("批一", three, true),
       {"plan", "--batch", "批一", "--files", "/s/a.pdf", "/s/-b.pdf", "/s/c d.png", "--no-vlm"}},
      {"apply, null linkage", apply_args("批一", "[]", std::nullopt), {"apply", "--batch", "批一", "--plan", "[]"}},
      {"apply, false linkage", apply_args("批一", "[{}]", false), {"apply", "--batch", "批一", "--plan", "[{}]"}},
      {"apply, linkage off",
       apply_args("批一", "[]", true),
       {"apply", "--batch", "批一", "--plan", "[]", "--no-linkage"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The tests share one processed batch and one folder of scans, and they write into the batch's
// case folders. A test that needs a known state sets it up itself, by taking the names beforehand
// or removing what is left over.
class BackfillTest : public testing::ProcessedBatchSuite<BackfillTest> {
 public:
  static constexpr const char* kBatch = "回填批次";

 protected:
  // The default nullptr becomes a JSON null, the unset switch. The raw outcome is returned, so
  // callers check success before they read the value.
  static Outcome plan(const std::vector<std::string>& files, json no_vlm = nullptr) {
    return h_->call("backfill_plan", {{"batch", kBatch}, {"files", files}, {"noVlm", no_vlm}});
  }
  // The plan travels as JSON text inside the request, not as a nested array. A failed call is
  // recorded here and gives a null json, so the caller's own checks fail too instead of reading a
  // value that isn't there.
  static json apply(const json& rows) {
    auto r = h_->call("backfill_apply", {{"batch", kBatch}, {"plan", rows.dump()}, {"noLinkage", nullptr}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : json();
  }
  // party_name stays empty, so the row is tied to its case by party_id. The filename is taken from
  // the scan's path and can differ from the target, which is the name to write in the case folder.
  static json row(const std::string& scan, const std::string& pid, const std::string& type, const std::string& action,
                  const std::string& target) {
    return {{"file", scan},
            {"filename", fs::path(scan).filename().string()},
            {"party_id", pid},
            {"party_name", ""},
            {"doc_type", type},
            {"action", action},
            {"target_filename", target},
            {"证明事项", ""}};
  }
  static fs::path folder(const std::string& pid) { return batch_->output() / "files" / pid; }
  // The scans lie outside the batch, in the folder shared by the suite, so tests use distinct
  // names for distinct scans.
  static std::string scan(const std::string& name, const std::string& bytes) {
    write_bytes(scans_.path() / name, bytes);
    return (scans_.path() / name).string();
  }
  // Directory order is unspecified, hence the sort before lists are compared. A missing folder
  // gives an empty list, so a check for an empty archive also passes when no archive was made.
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  inline static ScratchDir scans_;
};

TEST_F(BackfillTest, ThePlanStreamsItsLinesAndMatchesByNameOrFirstPage) {
  const std::string zhang = batch_->party_id_of("张三");
  const std::string by_name = scan("民事起诉状_张三.pdf", "%PDF-1.4\n");
  // A first page written like the stand-in's own PDFs: a text layer naming 李四.
  const std::string page = "stream\n<" + std::string("674E56DB") + "> Tj\nendstream\n";
  // The file name says nothing of a debtor or a type, so a match can come from the page's text
  // alone.
  const std::string skm = scan("SKM_0001.pdf", "%PDF-1.4\n" + page);
  const std::string image = scan("SKM_0002.png", "PNG");
  auto r = plan({by_name, skm, image, by_name});
  ASSERT_TRUE(r.ok()) << r.error();
  const json& v = r.value();
  // Four paths went in, one of them twice: the repeated scan gets no second row, and the image
  // ends among the unmatched.
  ASSERT_EQ(v["plan"].size(), 2u) << v.dump();
  EXPECT_EQ(v["plan"][0]["party_id"], zhang);
  EXPECT_EQ(v["plan"][0]["match_method"], "filename");
  EXPECT_EQ(v["plan"][0]["doc_type"], "民事起诉状");
  // The target is the short name used in the case folder, not the scan's name or the document
  // type.
  EXPECT_EQ(v["plan"][0]["target_filename"], "诉状.pdf");
  EXPECT_EQ(v["plan"][1]["party_id"], batch_->party_id_of("李四"));
  EXPECT_EQ(v["plan"][1]["match_method"], "vlm");
  ASSERT_EQ(v["unmatched"].size(), 1u);
  EXPECT_NE(v["unmatched"][0]["vlm_error"].get<std::string>(), "");

  bool progress = false;
  for (const auto& line : h_->app.payloads("backfill:log")) {
    if (line.rfind("PROGRESS ", 0) == 0) progress = true;
  }
  EXPECT_TRUE(progress) << "the module's lines reach the backfill stream";

  // The same scan that matched by its first page above, now with the vision pass off.
  auto off = plan({skm}, true);
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ(off.value()["plan"], json::array()) << "without the vision pass only names match";
  auto empty = plan({});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value()["plan"], json::array());
}

TEST_F(BackfillTest, UnsafeTargetsAndForeignCasesWriteNothing) {
  const std::string pid = batch_->party_id_of("王五");
  // Taken before the apply, so that a stray file in the case folder shows up as a difference
  // afterwards.
  const auto before = names_in(folder(pid));
  const std::string s = scan("委托书_王五.pdf", "scan");
  // Five rows have a bad target: a parent path, a slash, a backslash, an empty name and a line
  // break. The other three have a good target but a party_id that is a path, unknown or empty.
  const json rows = json::array({row(s, pid, "其他", "add", "../x.pdf"), row(s, pid, "其他", "add", "a/b.pdf"),
                                 row(s, pid, "其他", "add", "a\\b.pdf"), row(s, pid, "其他", "add", ""),
                                 row(s, pid, "其他", "add", "a\nb.pdf"), row(s, "../" + pid, "其他", "add", "x.pdf"),
                                 row(s, "P000000000000", "其他", "add", "x.pdf"), row(s, "", "其他", "add", "x.pdf")});
  json r = apply(rows);
  EXPECT_EQ(r["applied"], 0);
  // All eight rows are skipped, but the one with the empty party_id counts as not assigned and
  // adds no error, which leaves seven.
  EXPECT_EQ(r["skipped"], 8);
  EXPECT_EQ(r["errors"].size(), 7u) << "the unassigned row is no error";
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(names_in(folder(pid)), before);
  // This is where "../x.pdf" would land when joined to the case folder, and the next check looks
  // for the folder that "a/b.pdf" would need.
  EXPECT_FALSE(fs::exists(batch_->output() / "files" / "x.pdf"));
  EXPECT_FALSE(fs::exists(folder(pid) / "a"));
}

TEST_F(BackfillTest, AddNeverOverwritesAndReplaceArchivesACopy) {
  const std::string pid = batch_->party_id_of("张三");
  const fs::path kept = folder(pid) / "补充材料.pdf";
  // Put in place beforehand, so that the add row meets a file already under its target name.
  write_bytes(kept, "old");
  const std::string extra = scan("补充材料.pdf", "new");
  const std::string complaint = scan("起诉状盖章_张三.PDF", "stamped");
  // One apply holds a row that must be refused and one that must succeed, so the refusal is shown
  // not to stop the other.
  json r = apply(json::array(
      {row(extra, pid, "其他", "add", "补充材料.pdf"), row(complaint, pid, "民事起诉状", "replace", "诉状.PDF")}));
  EXPECT_EQ(r["applied"], 1);
  EXPECT_EQ(r["skipped"], 1);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["file"], extra);
  // One applied row is enough for ok here, even with an error beside it; in the test of bad
  // targets nothing was applied and ok was false.
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(read_bytes(kept), "old");
  EXPECT_EQ(read_bytes(folder(pid) / "诉状.PDF"), "stamped");
  const fs::path generated = batch_->output() / "民事起诉状" / ("民事起诉状-" + pid + ".docx");
  EXPECT_TRUE(fs::exists(generated)) << "the generated complaint stays";
  // Replacing the complaint copies the generated document into the case's archive and leaves the
  // original in its own folder.
  EXPECT_EQ(read_bytes(folder(pid) / "_archive" / generated.filename()), read_bytes(generated));
  ASSERT_TRUE(r["linkage"].contains(pid)) << r.dump();
  EXPECT_EQ(r["linkage"][pid]["evidence_dir"]["ok"], true);

  // A second stamped complaint: the earlier scan moves aside, no copy replaced.
  const std::string again = scan("起诉状二_张三.pdf", "stamped again");
  // The target differs from the stored scan in the case of its extension alone, yet the stored
  // scan counts as the one being replaced.
  json second = apply(json::array({row(again, pid, "民事起诉状", "replace", "诉状.pdf")}));
  EXPECT_EQ(second["applied"], 1);
  EXPECT_EQ(read_bytes(folder(pid) / "诉状.pdf"), "stamped again");
  EXPECT_FALSE(fs::exists(folder(pid) / "诉状.PDF"));
  const auto archive = names_in(folder(pid) / "_archive");
  // The generated complaint is archived again by the second replace, under another name because
  // the first copy is kept: 2 copies and the earlier scan make 3.
  EXPECT_EQ(archive.size(), 3u) << "two complaint copies and the first scan";
  EXPECT_NE(std::find(archive.begin(), archive.end(), "诉状.PDF"), archive.end());
}

// Two rows of one apply that would take one file name of a case, or where
// the second would put the first one's file aside: the second is refused on
// its own, and nothing of the first is archived.
TEST_F(BackfillTest, TheSecondRowForOneTargetIsRefusedAndArchivesNothing) {
  const std::string pid = batch_->party_id_of("李四");
  struct Case {
    const char* what;
    const char* first_target;
    const char* second_target;
    const char* action;
  };
  const Case cases[] = {
      {"two scans of one type replacing one name", "委托书.pdf", "委托书.pdf", "replace"},
      {"the same short name with another extension", "委托书.pdf", "委托书.jpg", "replace"},
      {"two additions of one name", "补充说明.pdf", "补充说明.pdf", "add"},
  };
  for (const auto& c : cases) {
    // Each case starts without an archive and without the targets of the case before, so what is
    // found later comes from this apply.
    fs::remove_all(folder(pid) / "_archive");
    for (const char* left : {"委托书.pdf", "委托书.jpg", "补充说明.pdf"}) fs::remove(folder(pid) / left);
    // The two prefixes keep the sources apart even when both rows have the same target, and the
    // error below can then be traced to the second scan.
    const std::string first = scan(std::string("一_") + c.second_target, "first scan");
    const std::string second = scan(std::string("二_") + c.second_target, "second scan");
    // The action is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    const char* type = std::string(c.action) == "replace" ? "授权委托书" : "其他";
    json r = apply(json::array(
        {row(first, pid, type, c.action, c.first_target), row(second, pid, type, c.action, c.second_target)}));
    EXPECT_EQ(r["applied"], 1) << c.what << " " << r.dump();
    EXPECT_EQ(r["skipped"], 1) << c.what;
    ASSERT_EQ(r["errors"].size(), 1u) << c.what << " " << r.dump();
    EXPECT_EQ(r["errors"][0]["file"], second) << c.what;
    // The message names the first row's target, not the second's own: when the .jpg is refused,
    // the text still quotes the .pdf.
    EXPECT_NE(
        r["errors"][0]["error"].get<std::string>().find("本次回填已有一行写入「" + std::string(c.first_target) + "」"),
        std::string::npos)
        << c.what << " " << r.dump();
    EXPECT_EQ(read_bytes(folder(pid) / c.first_target), "first scan") << c.what;
    EXPECT_EQ(names_in(folder(pid) / "_archive"), std::vector<std::string>{}) << c.what;
    // Looked at when the names differ: with equal names the file exists rightly, holding the first
    // scan.
    if (std::string(c.first_target) != c.second_target) {
      EXPECT_FALSE(fs::exists(folder(pid) / c.second_target)) << c.what;
    }
  }
}

// A complaint put back among the materials, stamped or not, is no exhibit of
// the case's own evidence catalogue; the other scans are.
TEST_F(BackfillTest, TheCatalogueNeverListsTheComplaint) {
  const std::string pid = batch_->party_id_of("赵六");
  const std::string stamped = scan("起诉状盖章_赵六.pdf", "stamped");
  // This copy is filed as an ordinary addition, so its type doesn't give it away; the word in its
  // name does.
  const std::string copy = scan("赵六_民事起诉状未盖章.pdf", "copy");
  const std::string extra = scan("赵六_补充证据.pdf", "extra");
  // The complaint is stamped in the first row and a plain copy in the second; the third is an
  // ordinary scan that must show up, so an empty catalogue can't pass.
  json r = apply(json::array({row(stamped, pid, "民事起诉状", "replace", "诉状.pdf"),
                              row(copy, pid, "其他", "add", "民事起诉状未盖章.pdf"),
                              row(extra, pid, "其他", "add", "补充证据.pdf")}));
  ASSERT_EQ(r["applied"], 3) << r.dump();
  ASSERT_EQ(r["linkage"][pid]["evidence_dir"]["ok"], true) << r.dump();
  auto catalogue = h_->call("inspect_evidence", {{"output", batch_->output().string()}, {"partyId", pid}});
  ASSERT_TRUE(catalogue.ok()) << catalogue.error();
  // Searching the dumped text covers every field of the entries. The word looked for is part of
  // both complaint file names, so one search rules out the two.
  const std::string written = catalogue.value()["entries"].dump();
  EXPECT_EQ(written.find("诉状"), std::string::npos) << written;
  EXPECT_NE(written.find("补充证据.pdf"), std::string::npos) << written;
  auto preview = h_->call("preview_adjust", {{"domain", "evidence"}, {"batch", kBatch}, {"partyId", pid}});
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview.value()["rows"].dump().find("诉状"), std::string::npos) << preview.value().dump();
  // The preview and the written catalogue must hold the same number of rows, so neither drops or
  // adds an exhibit.
  EXPECT_EQ(preview.value()["rows"].size(), catalogue.value()["entries"].size());
  auto materials = h_->call("preview_adjust", {{"domain", "material"}, {"batch", kBatch}, {"partyId", pid}});
  ASSERT_TRUE(materials.ok()) << materials.error();
  // The quotes are part of the search, so a whole string value has to equal the name; a longer
  // name that ends with it wouldn't count.
  EXPECT_NE(materials.value()["rows"].dump().find("\"诉状.pdf\""), std::string::npos)
      << "still a material of the case: " << materials.value().dump();
}

// A non-zero exit whose result says ok false: the command fails with the
// module's name and the error.
TEST_F(BackfillTest, AFailedRunFailsWithTheModulesError) {
  // Both variables stay set for the two calls: one names the module, the other the way its result
  // is to fail.
  ScopedEnv target("STANDIN_TARGET", "atoms.backfill");
  ScopedEnv mode("STANDIN_RESULT_MODE", "ok-false-error");
  for (const char* command : {"backfill_plan", "backfill_apply"}) {
    // One request serves both commands: it carries the files that the plan needs and the plan that
    // the apply needs.
    auto r = h_->call(command, {{"batch", kBatch}, {"files", json::array()}, {"plan", "[]"}});
    ASSERT_FALSE(r.ok()) << command;
    EXPECT_EQ(r.error(), "atoms.backfill: 模拟失败（STANDIN_RESULT_MODE）") << command;
  }
}

// Scan lists and plans longer than the command line takes reach their one run
// by file; a short list stays on the command line.
TEST_F(BackfillTest, ScanListsAndPlansTooLongForTheCommandLineGoByFile) {
  // Paths of about 4 KB each, more of them than all arguments may take: none is there.
  std::string deep = "/不存在";
  for (std::size_t k = 0; k < 15; ++k) deep += "/" + testing::long_name(k, 250);
  std::vector<std::string> files;
  // Each path is longer than deep alone, so the quotient plus one would already pass the budget
  // even without counting NULs and pointers; the 20 are a margin.
  const std::size_t n = arg_limits::list_budget() / deep.size() + 20;
  for (std::size_t i = 0; i < n; ++i) files.push_back(deep + "/扫描件_" + std::to_string(i) + ".pdf");
  // Opened before the first call, since the runs counted at the end are read from it.
  CallLog log;
  auto r = plan(files);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r.value()["conflicts"].size(), n);
  // Checking the last entry shows that the list arrived complete and in order, not cut off at some
  // length.
  EXPECT_EQ(r.value()["conflicts"][n - 1], (json{{"file", files.back()}, {"warning", "文件不存在或不可读"}}));
  json last;
  for (const auto& line : h_->app.payloads("backfill:log")) {
    // Each PROGRESS line overwrites the one before, so the final counts remain. The prefix with
    // its space is 9 characters long, and the JSON starts right behind it.
    if (line.rfind("PROGRESS ", 0) == 0) last = json::parse(line.substr(9));
  }
  EXPECT_EQ(last["current"], n);
  EXPECT_EQ(last["total"], n) << "one run counts every scan";

  json rows = json::array();
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string name = testing::long_name(i, 250);
    rows.push_back(row("/不存在/" + name + "/" + name + "/扫描件_" + std::to_string(i) + ".pdf",
                       "P不存在" + std::to_string(i), "民事起诉状", "add", "诉状.pdf"));
  }
  // The plan is one JSON argument, so it has to pass the limit for a single argument, while the
  // scan list above passes the budget of the whole list. The two calls cover both reasons for
  // using a file.
  ASSERT_GT(rows.dump().size(), arg_limits::kArgumentBytes);
  json applied = apply(rows);
  EXPECT_EQ(applied["applied"], 0);
  EXPECT_EQ(applied["skipped"], rows.size());
  ASSERT_EQ(applied["errors"].size(), rows.size());
  // Index 299 is the last of the 300 rows, and the id in its message shows that the end of the
  // plan was read too.
  EXPECT_EQ(applied["errors"][299]["error"], "案件不属于本批次：P不存在299");

  auto plans = testing::recorded_runs(log, "atoms.backfill", "plan");
  auto applies = testing::recorded_runs(log, "atoms.backfill", "apply");
  // Exactly one run each: a long list is handed over whole, not split across several runs.
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(applies.size(), 1u);
  testing::expect_handed_by_file(plans[0], "--files");
  testing::expect_handed_by_file(applies[0], "--plan");

  auto few = plan({files[0]});
  ASSERT_TRUE(few.ok()) << few.error();
  // The log keeps the earlier runs, so it now holds two plans and the short one is the second.
  plans = testing::recorded_runs(log, "atoms.backfill", "plan");
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[1].after("--files"), files[0]) << "a list that fits stays on the command line";
}

}  // namespace
}  // namespace wrenby::backfill
