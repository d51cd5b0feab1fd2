// Whole-batch runs: the module's argument list, the completion notice, the
// pause flag, the close guard, and real runs of the stand-in pipeline through
// the dispatcher (progress, pause, resume, stop, resume run, a refused second
// start), plus the run record.
#include <signal.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

#include <algorithm>

#include "commands/body_util.hpp"
#include "commands/pipeline.hpp"
#include "commands/run_record.hpp"
#include "long_list_harness.hpp"

namespace wrenby::pipeline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// ---------------------------------------------------------------- argument list

TEST(PipelineArgs, EachGivenOptionGivesItsFlagInOrder) {
  struct Case {
    const char* what;
    RunOptions options;
    ArgList expected;
  };
  const Case cases[] = {
      {"nothing given", {}, {}},
      {"everything given",
       {.batch = "批一",
        .start = "extract",
        .limit = 7,
        .only_folder = "张三_1",
        .end = "checks",
        .folders_json = R"(["a","b/c"])",
        .resume = true},
       {"--batch", "批一", "--start", "extract", "--limit", "7", "--only-folder", "张三_1", "--end", "checks",
        "--folders-json", R"(["a","b/c"])", "--resume"}},
      {"empty texts still give their flags",
       {.start = "", .only_folder = "", .end = ""},
       {"--start", "", "--only-folder", "", "--end", ""}},
      {"limit 0 is passed", {.limit = 0}, {"--limit", "0"}},
      {"resume false adds nothing", {.batch = "批一", .resume = false}, {"--batch", "批一"}},
      {"an empty folder list adds nothing",
       {.batch = "批一", .start = "extract", .folders_json = "[]"},
       {"--batch", "批一", "--start", "extract"}},
      {"a folder list passes byte for byte",
       {.folders_json = " [ \"甲\" ,\"-x\",\"\\u4e59\" ] "},
       {"--folders-json", " [ \"甲\" ,\"-x\",\"\\u4e59\" ] "}},
  };
  for (const auto& c : cases) {
    auto args = run_args(c.options);
    ASSERT_TRUE(args.ok()) << c.what << ": " << args.error();
    EXPECT_EQ(args.value(), c.expected) << c.what;
  }
}

TEST(PipelineArgs, RefusesAFolderListThatIsNoArrayOfStrings) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  for (const std::string& bad : std::vector<std::string>{"[1]", R"(["a",2])", R"({"a":1})", "[\"a\"", "", "null",
                                                         R"([["a"]])", "[2e508]", R"(["\ud800"])", deep}) {
    RunOptions o;
    o.folders_json = bad;
    auto args = run_args(o);
    ASSERT_FALSE(args.ok()) << bad;
    const std::string prefix = "folders_json 解析失败: ";
    EXPECT_EQ(args.error().rfind(prefix, 0), 0u) << args.error();
    EXPECT_GT(args.error().size(), prefix.size()) << "the reader's message is missing for " << bad;
  }
}

TEST(PipelineArgs, RefusesABatchNameThatIsNoSinglePathComponent) {
  for (const std::string bad : {"", ".", "a/b", "a\\b", "..", "x..y"}) {
    RunOptions o;
    o.batch = bad;
    auto args = run_args(o);
    ASSERT_FALSE(args.ok()) << bad;
    EXPECT_EQ(args.error(), "启动批处理失败: 非法的标识: " + bad);
  }
}

// ---------------------------------------------------------------- completion notice

TEST(PipelineNotice, SuccessCountsOnlyNonNegativeIntegers) {
  struct Case {
    const char* result;
    const char* body;
  };
  const Case cases[] = {
      {R"({"total":3,"success":2,"failed":1,"error_groups":[]})", "共 3 案：成功 2，失败 1"},
      {R"({"total":"3"})", "共 0 案：成功 0，失败 0"},
      {R"({"total":-1,"success":2.5,"failed":null})", "共 0 案：成功 0，失败 0"},
      {R"({"total":4.0,"success":true,"failed":[1]})", "共 0 案：成功 0，失败 0"},
      {R"([3,2,1])", "共 0 案：成功 0，失败 0"},
      {R"("done")", "共 0 案：成功 0，失败 0"},
  };
  for (const auto& c : cases) {
    Notice n = done_notice(json::parse(c.result));
    EXPECT_EQ(n.title, "批量处理完成") << c.result;
    EXPECT_EQ(n.body, c.body) << c.result;
  }
}

TEST(PipelineNotice, FailuresTellAStopFromAnAbnormalEnd) {
  struct Case {
    std::string error;
    const char* title;
    std::string body;
  };
  const std::string long_text = repeat("批处理失败原因", 21) + "后缀";  // 149 characters
  const std::string hundred = repeat("批处理失败原因", 14) + "批处";
  const Case cases[] = {
      {"已停止", "批量处理已停止", "批处理任务已被手动停止"},
      {"pipeline: 已停止于第 2 案", "批量处理已停止", "批处理任务已被手动停止"},
      {"pipeline 退出码 1\nTraceback", "批量处理异常结束", "pipeline 退出码 1\nTraceback"},
      {long_text + "尾", "批量处理异常结束", hundred},
      {repeat("a", 150), "批量处理异常结束", repeat("a", 100)},
      {"", "批量处理异常结束", ""},
  };
  for (const auto& c : cases) {
    Notice n = done_notice(Failure{c.error});
    EXPECT_EQ(n.title, c.title) << c.error;
    EXPECT_EQ(n.body, c.body) << c.error;
  }
}

TEST(PipelineNotice, IsPostedThroughTheAppHandle) {
  testing::FakeApp app;
  notify_pipeline_done(app, Failure{"已停止"});
  ASSERT_EQ(app.notices().size(), 1u);
  EXPECT_EQ(app.notices()[0].title, "批量处理已停止");
  EXPECT_EQ(app.notices()[0].body, "批处理任务已被手动停止");
}

// ---------------------------------------------------------------- pause flag

TEST(PauseFlag, PauseWritesAnEmptyFlagAndResumeRemovesIt) {
  ScratchDir dir;
  const fs::path flag = dir.path() / ".pipeline.pause";
  write_bytes(flag, "left over");
  ASSERT_TRUE(pause_pipeline(dir.path()).ok());
  EXPECT_EQ(fs::file_size(flag), 0u);
  ASSERT_TRUE(resume_pipeline(dir.path()).ok());
  EXPECT_FALSE(fs::exists(flag));
  // Without a flag a resume is no failure.
  EXPECT_TRUE(resume_pipeline(dir.path()).ok());
}

TEST(PauseFlag, FailuresCarryTheSystemsWords) {
  ScratchDir dir;
  auto paused = pause_pipeline(dir.path() / "missing");
  ASSERT_FALSE(paused.ok());
  EXPECT_EQ(paused.error(), "创建暂停标志失败: No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  fs::create_directories(dir.path() / ".pipeline.pause" / "inside");  // a folder cannot be unlinked
  auto resumed = resume_pipeline(dir.path());
  ASSERT_FALSE(resumed.ok());
  EXPECT_EQ(resumed.error().rfind("删除暂停标志失败: ", 0), 0u) << resumed.error();
}

// Whatever is planted where the flag goes, the pause refuses it and the
// resume removes only the entry: nothing outside the flag is touched.
TEST(PauseFlag, NeverFollowsWhatIsPlantedInItsPlace) {
  ScratchDir dir;
  const fs::path flag = dir.path() / ".pipeline.pause";
  const fs::path target = dir.path() / "precious.txt";
  const std::string not_regular = "创建暂停标志失败: " + flag.string() + " 不是普通文件";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string refusal;
  };
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(target, flag); }, not_regular},
      {"a link to nothing yet", [&] { fs::create_symlink(dir.path() / "would-be-created", flag); }, not_regular},
      {"a link to a folder", [&] { fs::create_directory_symlink(dir.path(), flag); }, not_regular},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(flag.c_str(), 0600), 0); }, not_regular},
      {"a folder", [&] { fs::create_directory(flag); }, not_regular},
      {"a second name of another file", [&] { fs::create_hard_link(target, flag); },
       "创建暂停标志失败: " + flag.string() + " 另有硬链接，拒绝清空"},
  };
  for (const auto& c : cases) {
    write_bytes(target, "keep me");
    c.plant();
    auto paused = pause_pipeline(dir.path());
    ASSERT_FALSE(paused.ok()) << c.what;
    EXPECT_EQ(paused.error(), c.refusal) << c.what;
    EXPECT_EQ(read_bytes(target), "keep me") << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "would-be-created")) << c.what;

    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(flag))) {
      ASSERT_TRUE(resume_pipeline(dir.path()).ok()) << c.what;
      EXPECT_FALSE(fs::exists(fs::symlink_status(flag))) << c.what;
    }
    fs::remove_all(flag, ec);
    EXPECT_EQ(read_bytes(target), "keep me") << c.what << ": the resume reached the target";
    EXPECT_TRUE(fs::is_directory(dir.path())) << c.what;
  }
}

// ---------------------------------------------------------------- run record

TEST(RunRecord, ReadsTheRecordUnchangedOrNull) {
  ScratchDir dir;
  const fs::path record = dir.path() / ".pipeline" / "run.json";
  auto none = run_record::read_run_record(dir.path());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().is_null());

  struct Case {
    std::string text;
    json value;
  };
  const Case cases[] = {{R"({"status":"running","extra":{"b":1}})", json{{"status", "running"}, {"extra", {{"b", 1}}}}},
                        {"[1,2]", json::array({1, 2})},
                        {"42", json(42)}};
  for (const auto& c : cases) {
    write_bytes(record, c.text);
    auto v = run_record::read_run_record(dir.path());
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v.value(), c.value) << c.text;
  }

  write_bytes(record, "{\"status\":\"\xff\"}");
  auto not_utf8 = run_record::read_run_record(dir.path());
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error(), "读取运行记录失败: stream did not contain valid UTF-8");

  write_bytes(record, R"({"status":"runn)");
  auto cut = run_record::read_run_record(dir.path());
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().rfind("解析运行记录失败: ", 0), 0u) << cut.error();

  write_bytes(record, "{\"cases\":" + std::string(30'000, '[') + std::string(30'000, ']') + "}");
  auto deep = run_record::read_run_record(dir.path());
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "解析运行记录失败: nesting deeper than 512 levels");

  write_bytes(record, R"({"total":1e999})");
  auto huge = run_record::read_run_record(dir.path());
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "解析运行记录失败: [json.exception.out_of_range.406] number overflow parsing '1e999'");
}

// ---------------------------------------------------------------- commands without a run

TEST(PipelineCommands, StopWithoutARunAndTheCloseGuardWithoutARun) {
  CommandHarness h;
  for (int i = 0; i < 2; ++i) {
    auto stopped = h.call("stop_pipeline");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_TRUE(stopped.value().is_null());
  }
  EXPECT_FALSE(handle_close_request(h.services()));
  EXPECT_EQ(h.app.hides(), 0);
  EXPECT_TRUE(h.app.events().empty());
}

TEST(PipelineCommands, PauseAndResumeThroughTheDispatcher) {
  CommandHarness h;
  ScratchDir dir;
  auto paused = h.call("pause_pipeline", {{"output", dir.path().string()}});
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_TRUE(paused.value().is_null());
  EXPECT_TRUE(fs::exists(dir.path() / ".pipeline.pause"));
  auto resumed = h.call("resume_pipeline", {{"output", dir.path().string()}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_FALSE(fs::exists(dir.path() / ".pipeline.pause"));
  auto missing = h.call("pause_pipeline", json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `output` for command `pause_pipeline`: command pause_pipeline missing required key output");
}

TEST(PipelineCommands, ABadFolderListStartsNothingAndPostsNoNotice) {
  CommandHarness h;
  auto out = h.call("run_pipeline", {{"batch", "任意"}, {"foldersJson", "[1]"}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().rfind("folders_json 解析失败: ", 0), 0u) << out.error();
  EXPECT_TRUE(h.app.notices().empty());
  EXPECT_TRUE(h.app.events().empty()) << "a child was started";
}

// ---------------------------------------------------------------- real runs

std::size_t count_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Lines that begin with `prefix` after the first line equal to `marker`.
std::size_t count_after(const std::vector<testing::Event>& events, std::string_view marker, std::string_view prefix) {
  bool seen = false;
  std::size_t n = 0;
  for (const auto& e : events) {
    if (e.name != "atom:log") continue;
    if (e.payload == marker) seen = true;
    if (seen && e.payload.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

bool has_line(const std::vector<testing::Event>& events, std::string_view line) {
  for (const auto& e : events) {
    if (e.name == "atom:log" && e.payload == line) return true;
  }
  return false;
}

// Live child processes of this test process whose command line names `what`.
int live_children_running(std::string_view what) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = read_bytes(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid() || state == 'Z') continue;
    std::string cmdline = read_bytes(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(what) != std::string::npos) ++n;
  }
  return n;
}

bool process_gone(long pid) {
  std::string stat = read_bytes(fs::path("/proc") / std::to_string(pid) / "stat");
  if (stat.empty()) return true;
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// A SIGKILL sent to a process group is delivered as each member is next
// scheduled: on a loaded machine a killed process can still show as running
// for a moment after the kill returned. Waits, bounded, for it to be gone.
bool gone_soon(long pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A batch of three case folders, created through the dispatcher and deleted
// with its output folder afterwards.
class PipelineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("流水线-");
    for (const char* folder : {"甲一_C001", "乙二_C002", "丙三_C003"}) {
      write_bytes(cases_.path() / folder / "借款合同.txt", "合同");
    }
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  std::vector<std::string> lines() const { return h_.app.payloads("atom:log"); }
  bool wait_line(std::string_view line, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return h_.app.wait_for([&](const auto& events) { return has_line(events, line); }, deadline);
  }
  bool wait_prefix(std::string_view prefix, std::size_t n = 1) {
    return h_.app.wait_for([&](const auto& events) {
      std::size_t k = 0;
      for (const auto& e : events) k += e.name == "atom:log" && e.payload.rfind(prefix, 0) == 0;
      return k >= n;
    });
  }
  json run_record() {
    auto r = h_.call("pipeline_run_record", {{"batch", batch_}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : json();
  }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
};

TEST_F(PipelineRunTest, PauseResumeStopAndAResumeRunThatFinishesTheRest) {
  constexpr int kStepMs = 300;
  testing::ScopedEnv delay("STANDIN_DELAY_MS", std::to_string(kStepMs));
  auto grandchild = std::make_unique<testing::ScopedEnv>("STANDIN_SPAWN_GRANDCHILD", "1");
  auto run = h_.start("run_pipeline", {{"batch", batch_}, {"start", "extract"}});

  ASSERT_TRUE(wait_prefix("PROGRESS ")) << "no progress line";
  grandchild.reset();  // the child has its environment; later runs get no grandchild
  json first;
  for (const auto& l : lines()) {
    if (first.is_null() && l.rfind("PROGRESS ", 0) == 0) first = json::parse(l.substr(9));
  }
  EXPECT_EQ(first["total"], 3);
  EXPECT_EQ(first["current"], 1);

  // Pause: the flag is there, the module says PAUSED and then stays quiet.
  auto paused = h_.call("pause_pipeline", {{"output", output_.string()}});
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_TRUE(fs::exists(output_ / ".pipeline.pause"));
  ASSERT_TRUE(wait_line("PAUSED"));
  // Proving silence needs a window of time: several steps' worth.
  EXPECT_FALSE(h_.app.wait_for([](const auto& events) { return count_after(events, "PAUSED", "PROGRESS ") > 0; },
                               std::chrono::milliseconds(4 * kStepMs)))
      << "progress went on while paused";

  // Closing the window now hides it and keeps the run.
  EXPECT_TRUE(handle_close_request(h_.services()));
  EXPECT_EQ(h_.app.hides(), 1);
  EXPECT_TRUE(has_line(h_.app.events(), "[后台] 批处理运行中，窗口已转后台继续执行；恢复窗口可查看进度。"));

  auto resumed = h_.call("resume_pipeline", {{"output", output_.string()}});
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_FALSE(fs::exists(output_ / ".pipeline.pause"));
  ASSERT_TRUE(wait_line("RESUMED"));
  EXPECT_EQ(count_after(h_.app.events(), "RESUMED", "CASE_DONE "), 0u) << "the first case ended before the stop";

  long grandchild_pid = 0;
  for (const auto& l : lines()) {
    if (l.rfind("GRANDCHILD ", 0) == 0) grandchild_pid = std::stol(l.substr(11));
  }
  ASSERT_GT(grandchild_pid, 0);

  auto stopped = h_.call("stop_pipeline");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(stopped.value().is_null());
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.error().find("已停止"), std::string::npos) << outcome.error();
  ASSERT_EQ(h_.app.notices().size(), 1u);
  EXPECT_EQ(h_.app.notices()[0].title, "批量处理已停止");
  EXPECT_EQ(h_.app.notices()[0].body, "批处理任务已被手动停止");
  EXPECT_FALSE(h_.stops[python::RunKind::pipeline].is_running());
  EXPECT_EQ(live_children_running("pipeline"), 0);
  EXPECT_TRUE(gone_soon(grandchild_pid)) << "the stop left the module's own child running";
  EXPECT_FALSE(handle_close_request(h_.services())) << "no run is active any more";
  EXPECT_EQ(run_record()["status"], "running");

  // The resume run takes every unfinished case: all three.
  testing::ScopedEnv fast("STANDIN_DELAY_MS", "0");
  auto again = h_.call("run_pipeline", {{"batch", batch_}, {"start", "extract"}, {"resume", true}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["total"], 3);
  EXPECT_EQ(again.value()["success"], 3);
  EXPECT_EQ(again.value()["failed"], 0);
  ASSERT_EQ(h_.app.notices().size(), 2u);
  EXPECT_EQ(h_.app.notices()[1].title, "批量处理完成");
  EXPECT_EQ(h_.app.notices()[1].body, "共 3 案：成功 3，失败 0");
  auto record = run_record();
  EXPECT_EQ(record["mode"], "resume");
  EXPECT_EQ(record["totals"]["ok"], 3);
  EXPECT_EQ(record["totals"]["pending"], 0);
}

// The module prints its result, closes its output and lingers: the run is
// still active for the close guard, and a stop still ends it.
TEST_F(PipelineRunTest, AModuleThatClosesItsOutputAndLingersIsStillStoppable) {
  testing::ScopedEnv target("STANDIN_TARGET", "pipeline");
  testing::ScopedEnv linger("STANDIN_CLOSE_STDOUT_THEN_SLEEP", "300000");
  auto run = h_.start("run_pipeline", {{"batch", batch_}, {"limit", 1}});
  ASSERT_TRUE(wait_prefix("RESULT ")) << "no result line";

  EXPECT_TRUE(handle_close_request(h_.services())) << "the close guard must still see the run";
  auto stopped = h_.call("stop_pipeline");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "已停止");
  ASSERT_EQ(h_.app.notices().size(), 1u);
  EXPECT_EQ(h_.app.notices()[0].title, "批量处理已停止");
  EXPECT_FALSE(h_.stops[python::RunKind::pipeline].is_running());
  EXPECT_EQ(live_children_running("pipeline"), 0) << "the module was left running";
}

TEST_F(PipelineRunTest, ASecondStartIsRefusedAndTheFirstRunCompletes) {
  testing::ScopedEnv delay("STANDIN_DELAY_MS", "60");
  auto first = h_.start("run_pipeline", {{"batch", batch_}});
  ASSERT_TRUE(wait_prefix("PROGRESS "));

  auto second = h_.call("run_pipeline", {{"batch", batch_}, {"limit", 1}});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), python::KillControl::kBusy);
  EXPECT_EQ(second.error().find("已停止"), std::string::npos);
  EXPECT_TRUE(h_.app.notices().empty()) << "a refused start posted a notice";
  EXPECT_TRUE(h_.stops[python::RunKind::pipeline].is_running());

  auto done = CommandHarness::await(std::move(first));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value()["success"], 3);
  EXPECT_EQ(count_prefix(lines(), "CASE_DONE "), 3u);
  ASSERT_EQ(h_.app.notices().size(), 1u);
  EXPECT_EQ(h_.app.notices()[0].body, "共 3 案：成功 3，失败 0");
  EXPECT_EQ(run_record()["status"], "finished");
}

TEST_F(PipelineRunTest, SelectedFoldersAndFailuresReachTheModuleAndTheNotice) {
  testing::ScopedEnv fail("STANDIN_FAIL_FOLDERS", "乙二_C002@ocr");
  auto out = h_.call("run_pipeline", {{"batch", batch_}, {"foldersJson", R"(["乙二_C002", "甲一_C001"])"}});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value()["total"], 2);
  EXPECT_EQ(out.value()["failed"], 1);
  ASSERT_EQ(out.value()["error_groups"].size(), 1u);
  EXPECT_EQ(out.value()["error_groups"][0]["step"], "ocr");
  EXPECT_EQ(h_.app.notices().back().body, "共 2 案：成功 1，失败 1");
  auto runs = lines();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].rfind("[run] ", 0), 0u);
  EXPECT_NE(runs[0].find(R"(--folders-json ["乙二_C002", "甲一_C001"])"), std::string::npos) << runs[0];
}

TEST_F(PipelineRunTest, AFailedRunPostsTheAbnormalEndNotice) {
  auto out = h_.call("run_pipeline", {{"batch", batch_}, {"start", "没有这一步"}});
  ASSERT_FALSE(out.ok());
  ASSERT_EQ(h_.app.notices().size(), 1u);
  EXPECT_EQ(h_.app.notices()[0].title, "批量处理异常结束");
  EXPECT_EQ(h_.app.notices()[0].body, std::string(utf8_prefix(out.error(), 100)));
  EXPECT_NE(out.error().find("未知步骤"), std::string::npos) << out.error();
}

TEST_F(PipelineRunTest, RunRecordOfABatchNeverRunIsNull) {
  EXPECT_TRUE(run_record().is_null());
  auto unknown = h_.call("pipeline_run_record", {{"batch", "从未创建的批次"}});
  ASSERT_FALSE(unknown.ok());
  // The module's own refusal is a result without `output_dir`.
  EXPECT_EQ(unknown.error(), "批次配置缺少 output_dir");
}

// A selection too long for the command line: the one run gets it by file, and
// the file goes when the run ends, by itself or by a stop.
TEST_F(PipelineRunTest, ASelectionTooLongForTheCommandLineReachesTheRunByFile) {
  json folders = json::array({"乙二_C002"});
  for (std::size_t i = 0; i < 600; ++i) folders.push_back(testing::long_name(i));  // no case folders: they fail
  folders.push_back("甲一_C001");
  ASSERT_GT(folders.dump().size(), arg_limits::kArgumentBytes);
  {
    testing::CallLog log;
    auto out = h_.call("run_pipeline",
                       {{"batch", batch_}, {"start", "extract"}, {"end", "extract"}, {"foldersJson", folders.dump()}});
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value()["total"], folders.size());
    EXPECT_EQ(out.value()["success"], 2);
    EXPECT_EQ(out.value()["failed"], folders.size() - 2);
    auto runs = testing::recorded_runs(log, "pipeline");
    ASSERT_EQ(runs.size(), 1u);
    testing::expect_handed_by_file(runs[0], "--folders-json");
    auto shown = testing::run_lines(h_.app);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_LT(shown[0].size(), 2000u);
    EXPECT_EQ(run_record()["cases"].size(), folders.size()) << "one record of the whole selection";
  }

  testing::ScopedEnv delay("STANDIN_DELAY_MS", "300");
  testing::CallLog log;
  const std::size_t earlier = count_prefix(lines(), "PROGRESS ");
  auto run = h_.start("run_pipeline", {{"batch", batch_}, {"foldersJson", folders.dump()}});
  ASSERT_TRUE(wait_prefix("PROGRESS ", earlier + 1)) << "no progress line";
  auto stopped = h_.call("stop_pipeline");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "已停止");
  auto runs = testing::recorded_runs(log, "pipeline");
  ASSERT_EQ(runs.size(), 1u);
  testing::expect_handed_by_file(runs[0], "--folders-json");
}

}  // namespace
}  // namespace wrenby::pipeline
