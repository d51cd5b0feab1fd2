// The run record of a whole-batch run across a kill: the stand-in pipeline
// rewrites .pipeline/run.json a few times a second rather than after every
// case, so a stop (SIGKILL of its process group) leaves the record of a
// moment before. That record must still be a whole record whose finished
// cases really are finished, and a resumed run must finish the rest.
#include <set>
#include <string>

#include "commands/file_text.hpp"
#include "standin_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

constexpr int kCases = 40;

std::string folder_of(int i) {
  std::string n = std::to_string(i);
  return "债务人_K" + std::string(3 - n.size(), '0') + n;
}

// Folders a record calls "ok".
std::set<std::string> finished_in(const json& record) {
  std::set<std::string> ok;
  if (!record.is_object() || !record.contains("cases") || !record["cases"].is_object()) return ok;
  for (const auto& [folder, c] : record["cases"].items()) {
    if (c.is_object() && c.value("status", "") == "ok") ok.insert(folder);
  }
  return ok;
}

// A batch of kCases case folders, deleted with its output folder afterwards.
class RunRecordKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("运行记录-");
    for (int i = 0; i < kCases; ++i) write_bytes(cases_.path() / folder_of(i) / "扫描件_借款合同_001.png", "png");
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  json run_record() {
    auto r = h_.call("pipeline_run_record", {{"batch", batch_}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : json();
  }

  // The record as the file holds it now; null while it is missing or not whole.
  json record_on_disk() const {
    return json::parse(testing::read_bytes(output_ / ".pipeline" / "run.json"), nullptr, false);
  }

  // The case lines seen so far, counted from the events as they stand.
  static std::size_t case_done_lines(const std::vector<testing::Event>& events) {
    std::size_t n = 0;
    for (const auto& e : events) n += e.name == "atom:log" && e.payload.rfind("CASE_DONE ", 0) == 0;
    return n;
  }

  // What every step of the run leaves for a case of `record`, each missing one named.
  std::string missing_outputs(const std::string& folder, const json& record, const json& courts) {
    const json& c = record["cases"][folder];
    if (!c.contains("party_id") || !c["party_id"].is_string()) return "party_id";
    const std::string pid = c["party_id"].get<std::string>();
    std::string missing;
    for (const auto& rel : {"files/" + pid + "/basic.json", "files/" + pid + "/index.json",
                            "files/" + pid + "/jurisdiction.json", "files/" + pid + "/checks.json",
                            "民事起诉状/民事起诉状-" + pid + ".docx", "证据目录/证据目录-" + pid + ".pdf"}) {
      if (!fs::is_regular_file(output_ / rel)) missing += " " + rel;
    }
    if (!courts.contains(pid)) missing += " table 3 row";
    return missing;
  }

  json table3() {
    auto text = testing::read_bytes(output_ / "tables" / "case.json");
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
  }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
};

TEST_F(RunRecordKillTest, AKilledRunLeavesAWholeRecordOfFinishedCasesAndAResumeFinishesTheRest) {
  {
    // Slow enough that the kill lands mid-run, with several record writes behind it.
    testing::ScopedEnv delay("STANDIN_DELAY_MS", "15");
    auto run = h_.start("run_pipeline", {{"batch", batch_}, {"start", "extract"}});
    // Each step's line wakes the wait, which then reads the record's file.
    ASSERT_TRUE(h_.app.wait_for([&](const auto&) { return finished_in(record_on_disk()).size() >= 3; },
                                std::chrono::seconds(60)))
        << "the record never showed three finished cases";
    // A few more cases end after that write, so the kill falls between writes.
    const std::size_t done = case_done_lines(h_.app.events());
    ASSERT_TRUE(h_.app.wait_for([&](const auto& events) { return case_done_lines(events) >= done + 2; },
                                std::chrono::seconds(60)));
    auto stopped = h_.call("stop_pipeline");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    auto outcome = CommandHarness::await(std::move(run));
    ASSERT_FALSE(outcome.ok()) << "the run ended before the kill";
  }

  json killed = run_record();
  ASSERT_TRUE(killed.is_object()) << "no whole record after the kill";
  EXPECT_EQ(killed["status"], "running");
  ASSERT_TRUE(killed["cases"].is_object());
  EXPECT_EQ(killed["cases"].size(), static_cast<std::size_t>(kCases)) << "the record lists every case of the run";
  const std::set<std::string> finished = finished_in(killed);
  ASSERT_GE(finished.size(), 3u);
  ASSERT_LT(finished.size(), static_cast<std::size_t>(kCases)) << "the kill came too late to test anything";
  EXPECT_EQ(killed["totals"]["ok"], finished.size());
  EXPECT_EQ(killed["totals"]["total"], kCases);
  const json courts = table3();
  for (const auto& folder : finished)
    EXPECT_EQ(missing_outputs(folder, killed, courts), "") << folder << " is not finished";

  // The resume takes exactly the cases the record does not call finished.
  auto again = h_.call("run_pipeline", {{"batch", batch_}, {"start", "extract"}, {"resume", true}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["total"], kCases - static_cast<int>(finished.size()));
  EXPECT_EQ(again.value()["failed"], 0);
  json record = run_record();
  EXPECT_EQ(record["status"], "finished");
  EXPECT_EQ(record["mode"], "resume");
  EXPECT_EQ(record["totals"]["ok"], kCases);
  EXPECT_EQ(record["totals"]["pending"], 0);
  const json all_courts = table3();
  for (int i = 0; i < kCases; ++i) EXPECT_EQ(missing_outputs(folder_of(i), record, all_courts), "") << folder_of(i);
}

// Table 3 is written with the record, not after each case: a court set by
// hand while the run is paused, for a case it has done and for one still to
// come, is kept, and the case still to come is run with it.
TEST_F(RunRecordKillTest, CourtsSetByHandDuringARunAreKept) {
  testing::ScopedEnv delay("STANDIN_DELAY_MS", "15");
  auto run = h_.start("run_pipeline", {{"batch", batch_}, {"start", "extract"}});
  ASSERT_TRUE(h_.app.wait_for([&](const auto&) { return finished_in(record_on_disk()).size() >= 1; },
                              std::chrono::seconds(60)));
  auto paused = h_.call("pause_pipeline", {{"output", output_.string()}});
  ASSERT_TRUE(paused.ok()) << paused.error();
  ASSERT_TRUE(h_.app.wait_for([](const auto& events) {
    for (const auto& e : events) {
      if (e.name == "atom:log" && e.payload == "PAUSED") return true;
    }
    return false;
  }));
  const json at_pause = record_on_disk();
  const std::string done = *finished_in(at_pause).begin();
  const std::string done_pid = at_pause["cases"][done]["party_id"];
  ASSERT_EQ(at_pause["cases"][folder_of(kCases - 1)]["status"], "pending");
  struct Court {
    std::string pid;
    const char* court;
  };
  // The last case's identifier, from the run's own rule, through the steps.
  auto extracted = h_.call("run_extract", {{"folder", folder_of(kCases - 1)}, {"batch", batch_}});
  ASSERT_TRUE(extracted.ok()) << extracted.error();
  const std::vector<Court> courts = {{done_pid, "北京金融法院"},
                                     {extracted.value()["party_id"].get<std::string>(), "上海金融法院"}};
  for (const auto& c : courts) {
    auto set = h_.call("jurisdiction_set_court", {{"batch", batch_}, {"partyId", c.pid}, {"court", c.court}});
    ASSERT_TRUE(set.ok()) << set.error();
  }
  auto resumed = h_.call("resume_pipeline", {{"output", output_.string()}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const json rows = table3();
  for (const auto& c : courts) {
    ASSERT_TRUE(rows.contains(c.pid)) << c.pid;
    EXPECT_EQ(rows[c.pid]["个案指定法院"], c.court) << c.pid << ": the court set by hand was undone";
  }
  EXPECT_EQ(rows[courts[1].pid]["管辖法院"], "上海金融法院") << "the later case was run with its court";
}

// A batch with no run yet: its record file is written by the test.
class RunRecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("运行记录文件-");
    write_bytes(cases_.path() / "债务人_A" / "扫描件_借款合同_001.png", "png");
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    record_ = *created / ".pipeline" / "run.json";
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path record_;
};

// A record of exactly the size limit is read; one byte more is refused
// before any of it is read, with the size named.
TEST_F(RunRecordFileTest, ARecordAboveTheSizeLimitIsRefusedUnread) {
  const std::string head = R"({"status":"done","total":1})";
  struct Case {
    const char* name;
    std::uintmax_t size;
    bool filled;  // blanks after the record; else a hole of zeros
    std::string want;
  };
  const std::vector<Case> cases = {
      {"at the limit", kMaxReadBytes, true, json::parse(head).dump()},
      {"one byte above", kMaxReadBytes + 1, false, "读取运行记录失败: 文件过大（16777217 字节，上限 16777216 字节）"},
  };
  for (const auto& c : cases) {
    write_bytes(record_, c.filled ? head + std::string(c.size - head.size(), ' ') : head);
    fs::resize_file(record_, c.size);
    auto got = h_.call("pipeline_run_record", {{"batch", batch_}});
    EXPECT_EQ(got.ok() ? got.value().dump() : got.error(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace wrenby
