// Onboarding: the module's argument list, the report reader's refusals, and a
// real run of the stand-in through the dispatcher that streams, is stopped,
// and refuses a second start while it runs.
#include <unistd.h>

#include <algorithm>

#include "commands/onboard.hpp"
#include "commands/pipeline.hpp"
#include "standin_harness.hpp"

namespace wrenby::onboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

// Sets just the three required values and leaves the optional ones unset. The paths need not
// exist, because onboard_args only turns them into words.
OnboardOptions request() {
  OnboardOptions o;
  o.cases_dir = "/data/案件";
  o.taizhang = "/data/台账.xlsx";
  o.name = "示例贷-担保代偿";
  return o;
}

TEST(OnboardArgs, FixedItemsFirstThenEachOptionThatApplies) {
  const ArgList fixed{"run", "--cases-dir", "/data/案件", "--taizhang", "/data/台账.xlsx", "--name", "示例贷-担保代偿"};
  auto with = [&](ArgList tail) {
    ArgList out = fixed;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  struct Case {
    const char* what;
    OnboardOptions options;
    ArgList expected;
  };
  // Applies a change to a fresh request(), so each case spells out only what differs and no case
  // can affect another.
  auto o = [](auto change) {
    OnboardOptions r = request();
    change(r);
    return r;
  };
  const Case cases[] = {
      {"nothing optional", request(), fixed},
      {"the wizard's usual request", o([](auto& r) {
         // Four options are set but only two show up. Allowing code repair and not forcing are
         // what the module gets when no flag is given, so true and false here add no words.
         r.max_rounds = 3;
         r.sample_cases = 2;
         r.allow_code_fix = true;
         r.force = false;
       }),
       with({"--max-rounds", "3", "--sample-cases", "2"})},
      {"counts of 0 are passed", o([](auto& r) {
         // A count of 0 is a value, not an absence. Testing the number for truth instead of
         // testing whether it is set would drop both pairs.
         r.max_rounds = 0;
         r.sample_cases = 0;
       }),
       with({"--max-rounds", "0", "--sample-cases", "0"})},
      {"code repair refused", o([](auto& r) { r.allow_code_fix = false; }), with({"--no-code-fix"})},
      {"force", o([](auto& r) { r.force = true; }), with({"--force"})},
      {"everything", o([](auto& r) {
         // The expected words keep a fixed order, with the batch name ahead of the counts and the
         // flags last.
         r.batch_name = "批二";
         r.max_rounds = 10;
         r.sample_cases = 1;
         r.allow_code_fix = false;
         r.force = true;
       }),
       with({"--batch-name", "批二", "--max-rounds", "10", "--sample-cases", "1", "--no-code-fix", "--force"})},
      {"empty paths pass unchanged", o([](auto& r) {
         // Empty paths are not judged here, unlike an empty name, which the next test expects to
         // be refused.
         r.cases_dir = "";
         r.taizhang = "";
       }),
       ArgList{"run", "--cases-dir", "", "--taizhang", "", "--name", "示例贷-担保代偿"}},
  };
  for (const auto& c : cases) {
    auto args = onboard_args(c.options);
    ASSERT_TRUE(args.ok()) << c.what << ": " << args.error();
    EXPECT_EQ(args.value(), c.expected) << c.what;
  }
}

TEST(OnboardArgs, PackageAndBatchNamesMustBeSinglePathComponents) {
  // The list covers an empty name, a dot, both kinds of slash, and ".." even in the middle of a
  // word, as in "x..y". The message ends with the offending text, so for "" nothing follows the
  // last colon and space.
  for (const std::string bad : {"", ".", "../x", "a/b", "a\\b", "x..y"}) {
    OnboardOptions by_name = request();
    by_name.name = bad;
    auto a = onboard_args(by_name);
    ASSERT_FALSE(a.ok()) << bad;
    EXPECT_EQ(a.error(), "启动接入失败: 非法的标识: " + bad);

    OnboardOptions by_batch = request();
    // The package name is valid here, so the error must come from the batch name. An empty batch
    // name is refused, while an unset one merely leaves its option out.
    by_batch.batch_name = bad;
    auto b = onboard_args(by_batch);
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_EQ(b.error(), "启动接入失败: 非法的标识: " + bad);
  }
}

// ---------------------------------------------------------------- report reader

class ReportTest : public ::testing::Test {
 protected:
  // Lays out the reports folder with one file in it and one below it, plus two files that must
  // stay unreadable: one in the parent folder and one in a sibling folder whose name starts with
  // the same characters.
  ReportTest() : reports_(root_.path() / "合帙" / "设计" / "接入记录") {
    fs::create_directories(reports_ / "2024");
    write_bytes(reports_ / "r1.md", "# 接入报告\n正文");
    write_bytes(reports_ / "2024" / "r2.md", "下层报告");
    write_bytes(root_.path() / "合帙" / "设计" / "secret.md", "outside");
    fs::create_directories(root_.path() / "合帙" / "设计" / "接入记录2");
    write_bytes(root_.path() / "合帙" / "设计" / "接入记录2" / "x.md", "neighbour");
  }
  Result<std::string> read(const fs::path& p) { return read_onboard_report(root_.path(), p.string()); }

  // Must stay declared before reports_, which is built from its path: members are initialized in
  // declaration order.
  ScratchDir root_;
  fs::path reports_;
};

TEST_F(ReportTest, ReadsFilesInAndBelowTheReportsFolder) {
  auto direct = read(reports_ / "r1.md");
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(direct.value(), "# 接入报告\n正文");
  auto below = read(reports_ / "2024" / "r2.md");
  ASSERT_TRUE(below.ok()) << below.error();
  EXPECT_EQ(below.value(), "下层报告");
  // ".." that stays inside is resolved, not refused.
  auto round_trip = read(reports_ / "2024" / ".." / "r1.md");
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
}

TEST_F(ReportTest, RefusesWhatLiesOutsideOrCannotBeRead) {
  // The link's own path lies inside the reports folder, so only resolving it shows that it leads
  // to secret.md outside.
  fs::create_symlink(root_.path() / "合帙" / "设计" / "secret.md", reports_ / "link.md");
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so this file can be opened but not
  // returned as text.
  write_bytes(reports_ / "bad.md", "\xff\xfe");
  const std::string outside = "仅支持读取 合帙/设计/接入记录/ 下的报告文件";
  struct Case {
    const char* what;
    fs::path path;
    std::string error;
  };
  // Two kinds of refusal. Whatever resolves to a place outside gets one fixed message, whichever
  // way it got there; whatever lies inside but cannot be read gets the reason for the failed read.
  // The folder itself counts as inside and fails only on reading. 接入记录2 would pass a plain
  // comparison of string prefixes.
  const Case cases[] = {
      {"a way out through ..", reports_ / ".." / "secret.md", outside},
      {"a symbolic link leading out", reports_ / "link.md", outside},
      {"a neighbour whose name begins alike", root_.path() / "合帙" / "设计" / "接入记录2" / "x.md", outside},
      {"a missing file", reports_ / "none.md", "读取报告失败: No such file or directory"},
      {"the folder itself", reports_, "读取报告失败: Is a directory"},
      {"bytes that are not UTF-8", reports_ / "bad.md", "读取报告失败: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = read(c.path);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// The scratch root has no reports folder. With nope.md both are missing and the file's error wins;
// loose.md exists, so the check gets as far as the folder and reports that instead. Swapping the
// two steps would change the first message.
TEST(ReportFolder, AMissingFileIsReportedBeforeAMissingFolder) {
  ScratchDir root;
  write_bytes(root.path() / "loose.md", "x");
  auto missing_both = read_onboard_report(root.path(), (root.path() / "nope.md").string());
  ASSERT_FALSE(missing_both.ok());
  EXPECT_EQ(missing_both.error(), "读取报告失败: No such file or directory");
  auto no_folder = read_onboard_report(root.path(), (root.path() / "loose.md").string());
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "接入记录目录不存在: No such file or directory");
}

TEST(ReportFolder, ARelativePathIsTakenFromTheWorkingFolder) {
  ScratchDir root;
  const fs::path reports = root.path() / "合帙" / "设计" / "接入记录";
  write_bytes(reports / "r.md", "相对");
  const fs::path before = fs::current_path();
  fs::current_path(reports);
  auto r = read_onboard_report(root.path(), "r.md");
  // The working folder belongs to the whole process, and ASSERT_TRUE leaves the test on failure,
  // so it is put back before anything is checked.
  fs::current_path(before);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "相对");
}

TEST(ReportFolder, ThroughTheDispatcherOnTheProjectRoot) {
  CommandHarness h;
  auto out = h.call("read_onboard_report", {{"path", "/etc/hostname"}});
  ASSERT_FALSE(out.ok());
  // The call passes no root, so the dispatcher supplies it. Both the "outside" message and the "no
  // such folder" message contain 接入记录, so the check holds whether or not the project has a reports
  // folder yet.
  EXPECT_NE(out.error().find("接入记录"), std::string::npos) << out.error();
  auto missing = h.call("read_onboard_report", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `path` for command `read_onboard_report`: command read_onboard_report missing required key "
            "path");
}

// ---------------------------------------------------------------- commands without a run

TEST(OnboardCommands, StopWithoutARunIsNull) {
  CommandHarness h;
  // The second call shows that stopping with nothing running leaves nothing behind that would
  // change the next stop.
  for (int i = 0; i < 2; ++i) {
    auto out = h.call("stop_onboard");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_TRUE(out.value().is_null());
  }
}

TEST(OnboardCommands, ABadCountIsRefusedBeforeAnythingStarts) {
  CommandHarness h;
  auto out = h.call("run_onboard", {{"casesDir", "/x"}, {"taizhang", "/y"}, {"name", "n"}, {"maxRounds", -1}});
  ASSERT_FALSE(out.ok());
  // rfind(text, 0) == 0 tests for a prefix, so the wording after the colon is left open.
  EXPECT_EQ(out.error().rfind("invalid args `maxRounds` for command `run_onboard`: ", 0), 0u) << out.error();
  // A run announces itself with log events, so an empty list shows that the refusal came before
  // any start.
  EXPECT_TRUE(h.app.events().empty());
}

// ---------------------------------------------------------------- real runs

class OnboardRunTest : public ::testing::Test {
 protected:
  // Two case folders, while request() asks for one sample case. The trial's total of 1 therefore
  // comes from the sample count and not from the number of folders.
  OnboardRunTest() {
    for (const char* folder : {"张三_HT2023001", "李四_HT2023002"}) {
      write_bytes(cases_.path() / folder / "借款合同.txt", "合同");
    }
  }
  // Removes the batch that a run may have created, with its rules and output. The reply is ignored
  // because some tests are refused before any batch exists.
  ~OnboardRunTest() override {
    h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}});
  }
  // These settings should yield "--max-rounds 2 --sample-cases 1 --force": allowCodeFix is true
  // and so adds no flag.
  json request(const std::string& name) const {
    return {{"casesDir", cases_.path().string()},
            {"taizhang", std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx"},
            {"name", name},
            {"batchName", batch_},
            {"maxRounds", 2},
            {"sampleCases", 1},
            {"allowCodeFix", true},
            {"force", true}};
  }
  // Waits for a line starting with "[onboard]", which comes after the runner's own "[run]" and
  // "[cwd]" lines. Seeing it means the child has started working, so a stop or a second start then
  // meets a live run.
  bool wait_phase() {
    return h_.app.wait_for([](const auto& events) {
      for (const auto& e : events) {
        if (e.name == "onboard:log" && e.payload.rfind("[onboard]", 0) == 0) return true;
      }
      return false;
    });
  }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_ = "接入测试批";
};

// The package name names its profile file and, by default, its batch.
TEST_F(OnboardRunTest, APackageNameThatCannotNameAFileIsRefused) {
  for (const auto& [name, refusal] : std::vector<std::pair<std::string, std::string>>{
           {std::string(300, 'p'), "资产包名过长：300 字节"}, {"包\n名", "资产包名不能包含控制字符"}}) {
    json r = request(name);
    // Without a batch name the package name serves for both, so no valid batch name can hide the
    // refusal. The first name is 300 one-byte letters; the second holds a line break.
    r.erase("batchName");
    auto out = h_.call("run_onboard", r);
    ASSERT_FALSE(out.ok()) << name;
    EXPECT_NE(out.error().find(refusal), std::string::npos) << out.error();
  }
}

TEST_F(OnboardRunTest, StreamsOnItsOwnEventAndResolvesWithTheResult) {
  auto out = h_.call("run_onboard", request("接入测试包"));
  ASSERT_TRUE(out.ok()) << out.error();
  const json& r = out.value();
  EXPECT_EQ(r["batch_name"], batch_);
  EXPECT_EQ(r["trial"]["total"], 1);
  ASSERT_TRUE(r["report_path"].is_string());
  const std::string report = r["report_path"].get<std::string>();

  auto lines = h_.app.payloads("onboard:log");
  // Stops here on a short log, because the fixed positions 0 and 1 and the last line are read
  // next.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("[run] ", 0), 0u);
  EXPECT_NE(lines[0].find(" -m atoms.onboard run --cases-dir "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("--max-rounds 2 --sample-cases 1 --force"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "[cwd] " + project_root::project_root_path());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[onboard] 扫描资产包"), lines.end());
  EXPECT_EQ(lines.back().rfind("RESULT ", 0), 0u);
  // Onboarding and the pipeline stream through the same app, so the separate event name is what
  // keeps their lines apart.
  EXPECT_TRUE(h_.app.payloads("atom:log").empty()) << "onboarding lines went to the pipeline's event";
  EXPECT_TRUE(h_.app.notices().empty()) << "onboarding posts no notice";

  // The report it wrote is readable through the reader, and only there.
  auto text = h_.call("read_onboard_report", {{"path", report}});
  // Removed before the reply is checked, so that a failed read does not leave the report in the
  // project's folder.
  testing::remove_onboard_report(report);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value().get<std::string>().rfind("# 接入记录：接入测试包", 0), 0u);
}

TEST_F(OnboardRunTest, StopOnboardStopsTheRunningChild) {
  testing::ScopedEnv delay("STANDIN_DELAY_MS", "3000");
  auto run = h_.start("run_onboard", request("接入停止包"));
  ASSERT_TRUE(wait_phase());
  // Each kind of run has its own control, so stopping one cannot touch the other.
  EXPECT_TRUE(h_.stops[python::RunKind::onboard].is_running());
  // The pipeline's control and the close guard do not see onboarding.
  EXPECT_FALSE(h_.stops[python::RunKind::pipeline].is_running());
  // False together with no hide means that a close request is not held back for onboarding, as it
  // might be for a pipeline run.
  EXPECT_FALSE(pipeline::handle_close_request(h_.services()));
  EXPECT_EQ(h_.app.hides(), 0);

  auto stopped = h_.call("stop_onboard");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(stopped.value().is_null());
  // stop_onboard answers null with or without a run, so the proof of the stop is the run's own
  // outcome, which must fail and say 已停止.
  auto out = CommandHarness::await(std::move(run));
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("已停止"), std::string::npos) << out.error();
  EXPECT_FALSE(h_.stops[python::RunKind::onboard].is_running());
  EXPECT_FALSE(fs::exists(testing::standin_data_dir() / ".standin" / "profiles" / "接入停止包.yaml"))
      << "a stopped run wrote its profile";
}

TEST_F(OnboardRunTest, ASecondStartIsRefusedAndTheFirstRunGoesOn) {
  testing::ScopedEnv delay("STANDIN_DELAY_MS", "400");
  auto first = h_.start("run_onboard", request("接入一号包"));
  ASSERT_TRUE(wait_phase());

  // Another package name under the same batch. What counts is that an onboarding run is active,
  // not which package it is for.
  auto second = h_.call("run_onboard", request("接入二号包"));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), python::KillControl::kBusy);
  // The refusal must not contain the word that marks a stopped run, or a caller looking for it
  // would take a busy answer for a stop.
  EXPECT_EQ(second.error().find("已停止"), std::string::npos);

  // The first run still has to end with its result, which shows that the refused start neither
  // stopped it nor took over its control.
  auto done = CommandHarness::await(std::move(first));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value()["batch_name"], batch_);
  testing::remove_onboard_report(done.value()["report_path"].get<std::string>());
}

}  // namespace
}  // namespace wrenby::onboard
