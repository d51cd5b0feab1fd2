// Batch progress statistics: the counts over one fixture output folder, the
// run-record summary, the cache and what ends its entries, and the command
// over the stand-in, where a step run changes the answer.
#include "commands/progress.hpp"
#include "case_data_harness.hpp"
#include "commands/batch_runs.hpp"
#include "commands/case_discovery.hpp"

namespace wrenby::progress {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::set_folder_time;
using testing::write_bytes;

// One output folder with a bit of everything.
class Fixture : public ::testing::Test {
 protected:
  // Every entry below either adds to one expected count or must be passed over. A new entry here
  // shifts the literal numbers in the scan test and the checks counts in the cache test, so change
  // them together.
  void SetUp() override {
    const fs::path files = out() / "files";
    write_bytes(files / "c1" / "basic.json", "{}");
    write_bytes(files / "c1" / "index.json", "{}");
    for (const char* f : {"basic.json", "index.json", "checks.json", "jurisdiction.json"}) {
      write_bytes(files / "c2" / f, "{}");
    }
    fs::create_directories(files / "c3" / "checks.json");  // a folder is no data file
    fs::create_directories(files / ".hidden");             // a hidden folder is a case
    write_bytes(out() / "elsewhere" / "basic.json", "{}");
    // The link makes the folder outside files/ a case of its own, and its basic.json is the third
    // one counted for extract after those of c1 and c2.
    fs::create_directory_symlink(out() / "elsewhere", files / "linked");  // links are followed
    write_bytes(files / "stray.json", "{}");                              // a file is no case
    write_bytes(out() / "民事起诉状" / "民事起诉状-c1.docx", "PK");
    write_bytes(out() / "民事起诉状" / "c2.docx", "PK");             // no "-": does not count
    fs::create_directories(out() / "民事起诉状" / "x-linked.docx");  // any entry type counts
    write_bytes(out() / "证据目录" / "证据目录-c2.pdf", "%PDF");
    write_bytes(out() / "证据目录" / "证据目录-c1.docx", "PK");  // wrong kind of document
    // The mode and cases members have no place in the summary, so the scan test also shows that
    // they are left out of last_run.
    write_bytes(out() / ".pipeline" / "run.json",
                R"({"status":"finished","mode":"full","started_at":"2024-05-01T09:30:00",)"
                R"("totals":{"ok":2,"total":2,"pending":0,"failed":0},"cases":{}})");
  }
  fs::path out() const { return dir_.path() / "out"; }

  // GoogleTest builds a new fixture object for each test, so every test gets its own folder and
  // may delete or overwrite files without upsetting the others.
  ScratchDir dir_;
};

TEST_F(Fixture, ScanCountsEachStepByItsFile) {
  json got = scan(out());
  // The five cases are c1, c2, c3, .hidden and linked; stray.json is a file. Extract counts
  // basic.json in c1, c2 and linked, ocr counts index.json in c1 and c2, and checks counts c2
  // alone because c3 holds a folder of that name. Complaint counts the two docx entries with a
  // hyphen, evidence the one pdf. Comparing the dumped text instead of json values pins the order
  // of the keys as well.
  EXPECT_EQ(got.dump(), R"({"case_count":5,"last_run":{"started_at":"2024-05-01T09:30:00","status":"finished",)"
                        R"("totals":{"failed":0,"ok":2,"pending":0,"total":2}},)"
                        R"("steps":{"checks":1,"complaint":2,"evidence":1,"extract":3,"jurisdiction":1,"ocr":2}})")
      << "keys reach the page in byte order";
}

// Three outcomes are kept apart: no file gives null, text that cannot be read as JSON (cut short,
// or with a byte that is not UTF-8) gives null, and any JSON that can be read gives an object with
// the three keys, null where the record has no such member. So 42 gives three nulls, not one.
TEST_F(Fixture, LastRunSummarisesTheRecordWhateverItHolds) {
  struct Case {
    const char* record;  // nullptr: no run.json
    json expected;
  };
  const Case cases[] = {
      {nullptr, nullptr},
      {"[1,2]", {{"started_at", nullptr}, {"status", nullptr}, {"totals", nullptr}}},
      {R"({"status":"running"})", {{"started_at", nullptr}, {"status", "running"}, {"totals", nullptr}}},
      {"42", {{"started_at", nullptr}, {"status", nullptr}, {"totals", nullptr}}},
      {"{\"status\":", nullptr},
      {"{\"status\":\"\xff\"}", nullptr},
  };
  for (const auto& c : cases) {
    // The record from SetUp or from the case before has to go first, otherwise the case without a
    // record would read an old one.
    fs::remove(out() / ".pipeline" / "run.json");
    if (c.record) write_bytes(out() / ".pipeline" / "run.json", c.record);
    EXPECT_EQ(last_run(out()), c.expected) << (c.record ? c.record : "no record");
  }
}

// The summary goes to the page whole: a record nested deeper than any JSON
// the back end reads would exhaust the stack when the answer is written.
TEST_F(Fixture, ARecordNestedTooDeepIsNoRecord) {
  // The brackets are balanced, so the text is well-formed JSON and its depth is the one reason
  // left to refuse it.
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  write_bytes(out() / ".pipeline" / "run.json", R"({"status":"finished","totals":)" + deep + "}");
  EXPECT_EQ(last_run(out()), nullptr);
  // The scan itself still succeeds; the refused record just leaves its last_run null.
  EXPECT_EQ(scan(out())["last_run"], nullptr);
}

// The run record lies beside files/, not inside it, so a missing files/ brings the counts to zero
// but does not hide the last run.
TEST(Scan, AnOutputFolderWithoutFilesCountsNothing) {
  ScratchDir dir;
  write_bytes(dir.path() / ".pipeline" / "run.json", R"({"status":"finished"})");
  json got = scan(dir.path());
  EXPECT_EQ(got["case_count"], 0);
  for (const auto& [step, n] : got["steps"].items()) EXPECT_EQ(n, 0) << step;
  EXPECT_EQ(got["last_run"]["status"], "finished");
}

TEST_F(Fixture, TheCacheAnswersUntilAFolderComesOrARunOfTheBatchEnds) {
  ProgressCache cache;
  const std::string batch = "进度-缓存";
  const std::string output = out().string();
  // A fixed folder time lets the last step move it by exactly one second, whatever the clock says
  // and however coarse the file system's times are.
  set_folder_time(out() / "files", 1700000000);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool rescans;
    std::uint64_t checks;  // the answer's checks count afterwards
  };
  // The steps share one cache and one folder, so their order matters. The file written in the
  // second step would make the checks count 2, but the cached 1 stands until a run of this batch
  // ends. Removing it brings the count back to 1, and the new folder c9 makes it 2 again.
  const Step steps[] = {
      {"first call", [] {}, true, 1},
      {"a data file written inside a case folder", [&] { write_bytes(out() / "files" / "c1" / "checks.json", "{}"); },
       false, 1},
      {"a new run record", [&] { write_bytes(out() / ".pipeline" / "run.json", "{}"); }, false, 1},
      {"a run of another batch ended", [] { batch_runs::ended("进度-别的批次"); }, false, 1},
      {"a run of this batch ended", [&] { batch_runs::ended(batch); }, true, 2},
      {"nothing changed", [] {}, false, 2},
      {"a data file removed, then a run without batch ended",
       [&] {
         fs::remove(out() / "files" / "c1" / "checks.json");
         // A run that names no batch may have touched any of them, so it ends this batch's entry
         // too, unlike the run of another batch above.
         batch_runs::ended(std::nullopt);
       },
       true, 1},
      {"a case folder created (the folder time moves)",
       [&] {
         write_bytes(out() / "files" / "c9" / "checks.json", "{}");
         // Creating c9 already moved the folder time to the present; setting it by hand makes the
         // change the same on every run.
         set_folder_time(out() / "files", 1700000001);
       },
       true, 2},
  };
  std::uint64_t scans = 0;
  for (const auto& s : steps) {
    s.change();
    json got = cache.stats(batch, output);
    // The flag adds 0 or 1, so the running total is compared after every step. It ends at 4: the
    // first call, the two ended runs that concern this batch, and the new folder.
    scans += s.rescans;
    EXPECT_EQ(cache.scans(), scans) << s.what;
    EXPECT_EQ(got["steps"]["checks"], s.checks) << s.what;
  }
  // A cached answer carries the run summary of its scan, not the newer record.
  write_bytes(out() / ".pipeline" / "run.json", R"({"status":"later"})");
  EXPECT_NE(cache.stats(batch, output)["last_run"]["status"], "later");
  // Ending the run is what drops the entry here, since the time of files/ has not moved since the
  // last answer.
  batch_runs::ended(batch);
  EXPECT_EQ(cache.stats(batch, output)["last_run"]["status"], "later");
}

// Entries belong to the batch name, not to the folder alone: two names over one path cost two
// scans.
TEST_F(Fixture, AnotherBatchNamingTheSameFolderScansForItself) {
  ProgressCache cache;
  cache.stats("进度-甲", out().string());
  cache.stats("进度-乙", out().string());
  EXPECT_EQ(cache.scans(), 2u);
}

// ---------------------------------------------------------------- through the stand-in

class ProgressCommand : public ::testing::Test {
 protected:
  // The case folders must exist before the batch is made from them. A constructor cannot return a
  // failure, so HasFailure is asked afterwards, and the ASSERT keeps the test body from running
  // without a batch.
  void SetUp() override {
    write_bytes(cases_.path() / "甲一_C001" / "借款合同.txt", "合同");
    write_bytes(cases_.path() / "乙二_C002" / "身份证.png", "png");
    batch_.emplace(h_, testing::per_test_name("进度-"), testing::BatchSource{cases_.path()});
    ASSERT_FALSE(HasFailure()) << "the batch was not created";
  }

  const std::string& name() const { return batch_->name(); }
  json stats() {
    auto got = h_.call("batch_progress_stats", {{"batch", name()}});
    // A failed call is recorded and answered with null, so that the value of a failed result is
    // never read.
    EXPECT_TRUE(got.ok()) << got.error();
    return got.ok() ? got.value() : json();
  }

  std::uint64_t discovery_time() const { return discovery::dir_mtime(batch_->output() / "files"); }

  CommandHarness h_;
  ScratchDir cases_;
  // The batch is built from the harness and the path of the cases, so it is declared after both
  // and destroyed before them. It is optional because it can be made only once the folders are
  // filled.
  std::optional<testing::OutputBatch> batch_;
};

TEST_F(ProgressCommand, AStepRunInsideAnExistingCaseFolderChangesTheNextAnswer) {
  auto extracted = h_.call("run_extract", {{"folder", "甲一_C001"}, {"batch", name()}});
  ASSERT_TRUE(extracted.ok()) << extracted.error();
  // The later steps address the case by this id, not by the name of its source folder.
  const std::string pid = extracted.value()["party_id"];
  json first = stats();
  EXPECT_EQ(first["case_count"], 1);
  EXPECT_EQ(first["steps"]["extract"], 1);
  EXPECT_EQ(first["steps"]["checks"], 0);

  // checks.json lands in the case's existing data folder: the folder time of
  // files/ stays, only the end of the run tells the cache.
  const auto files_time = discovery_time();
  auto checked = h_.call("run_checks", {{"partyId", pid}, {"batch", name()}});
  ASSERT_TRUE(checked.ok()) << checked.error();
  // This guards the premise of the test: had the folder time moved, the new count would say
  // nothing about the end of the run reaching the cache.
  ASSERT_EQ(discovery_time(), files_time);
  EXPECT_EQ(stats()["steps"]["checks"], 1);

  auto complained = h_.call("run_complaint", {{"partyId", pid}, {"batch", name()}});
  ASSERT_TRUE(complained.ok()) << complained.error();
  // The scan looks for complaints in a folder beside files/, so here too the ended run has to
  // bring the new count.
  EXPECT_EQ(stats()["steps"]["complaint"], 1);
}

TEST_F(ProgressCommand, FailuresOfTheLookupAreTheCommandsFailures) {
  auto unknown = h_.call("batch_progress_stats", {{"batch", "从未创建的批次"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "批次配置缺少 output_dir");
  // An identifier that could lead out of its folder is refused during the lookup, and the command
  // puts its own prefix before that error.
  auto bad = h_.call("batch_progress_stats", {{"batch", "../x"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "查询批次输出目录失败: 非法的标识: ../x");
  // A batch that exists but has not run is no failure: it answers with zero cases and a null last
  // run.
  json none = stats();
  EXPECT_EQ(none["case_count"], 0);
  EXPECT_TRUE(none["last_run"].is_null());
}

}  // namespace
}  // namespace wrenby::progress
