// A batch's output folder as the batch module knows it now: a change or a
// delete made beside the app (the module run by hand, as a user would) is
// seen by the very next call of every command that works in the folder,
// and only a whole-batch run keeps its console lines in the folder it
// started with.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "commands/console_log.hpp"
#include "long_list_harness.hpp"
#include "standin_harness.hpp"

extern char** environ;

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CallLog;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// Whether a run has printed the end of its first case.
bool first_case_done(const std::vector<testing::Event>& events) {
  for (const auto& e : events) {
    if (e.name == "atom:log" && e.payload.rfind("CASE_DONE ", 0) == 0) return true;
  }
  return false;
}

// `python3 -m atoms.batch <args>` in the stand-in's root, with this test's
// data directory, as a user types it beside the running app; its RESULT.
json batch_module_beside_app(const std::vector<std::string>& args) {
  ScratchDir dir;
  const fs::path out = dir.path() / "stdout";
  std::vector<std::string> words{"python3", "-m", "atoms.batch"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts{"PYTHONPATH=" + std::string(WRENBY_RESOURCES), "PYTHONUTF8=1"};
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.rfind("PYTHONPATH=", 0) != 0 && entry.rfind("PYTHONUTF8=", 0) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, WRENBY_RESOURCES);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "python3 did not start";
    return json();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string text = read_bytes(out);
  const auto at = text.rfind("RESULT ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no RESULT: " << text;
    return json();
  }
  return json::parse(text.substr(at + 7), nullptr, false);
}

void change_output_beside_app(const std::string& batch, const fs::path& output) {
  json r = batch_module_beside_app({"update", "--batch", batch, "--output", output.string()});
  ASSERT_EQ(r["ok"], true) << r.dump();
  ASSERT_EQ(r["batch"]["output_dir"], output.string()) << r.dump();
}

void delete_beside_app(const std::string& batch) {
  json r = batch_module_beside_app({"delete", "--batch", batch});
  ASSERT_EQ(r["ok"], true) << r.dump();
}

std::size_t lookups(const CallLog& log) { return testing::recorded_runs(log, "atoms.batch", "show-output").size(); }

constexpr const char* kCase = "P1";
constexpr const char* kFile = "材料.txt";

// What each folder holds, marked with its own name so that a command's
// answer tells which folder it came from.
void fill(const fs::path& output, const std::string& mark) {
  write_bytes(output / "files" / kCase / kFile, mark);
  write_bytes(output / ".pipeline" / "run.json", json{{"folder", mark}}.dump());
  write_bytes(output / "files" / kCase / "对话记忆-complaint.json",
              json{{"domain", "complaint"}, {"messages", json::array({mark})}}.dump());
}

// One command that works in the batch's output folder, and how to tell the
// folder it worked in.
struct Probe {
  const char* command;
  std::function<json(const std::string& batch, int round)> args;
  // Checks that the reply and the files show the call worked in `output`.
  std::function<void(const Outcome& reply, const fs::path& output, const std::string& mark, int round)> in;
};

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("旁改-");
    write_bytes(cases_.path() / "甲一_C001" / "借款合同.txt", "合同");
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    first_ = *created;
    second_ = elsewhere_.path() / "新输出";
  }
  void TearDown() override {
    h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", false}});
    std::error_code ec;
    fs::remove_all(first_, ec);
  }

  std::vector<Probe> probes() {
    const fs::path copies = copies_.path();
    return {
        {"console_append",
         [](const std::string& b, int round) {
           return json{{"batch", b}, {"linesJson", json::array({{{"content", "行" + std::to_string(round)}}}).dump()}};
         },
         [](const Outcome& r, const fs::path& output, const std::string&, int round) {
           ASSERT_TRUE(r.ok()) << r.error();
           EXPECT_NE(read_bytes(console::log_file_of(output)).find("行" + std::to_string(round)), std::string::npos);
         }},
        {"pipeline_run_record",
         [](const std::string& b, int) {
           return json{{"batch", b}};
         },
         [](const Outcome& r, const fs::path&, const std::string& mark, int) {
           ASSERT_TRUE(r.ok()) << r.error();
           EXPECT_EQ(r.value(), (json{{"folder", mark}}));
         }},
        {"export_output_file",
         [copies](const std::string& b, int round) {
           return json{{"batch", b},
                       {"src", std::string("files/") + kCase + "/" + kFile},
                       {"dst", (copies / std::to_string(round)).string()}};
         },
         [copies](const Outcome& r, const fs::path&, const std::string& mark, int round) {
           ASSERT_TRUE(r.ok()) << r.error();
           EXPECT_EQ(read_bytes(copies / std::to_string(round)), mark);
         }},
        {"open_case_file",
         [](const std::string& b, int) {
           return json{{"batch", b}, {"partyId", kCase}, {"filename", kFile}};
         },
         [this](const Outcome& r, const fs::path& output, const std::string&, int) {
           ASSERT_TRUE(r.ok()) << r.error();
           ASSERT_FALSE(h_.app.opened().empty());
           EXPECT_EQ(h_.app.opened().back(), fs::canonical(output / "files" / kCase / kFile).string());
         }},
        {"load_adjust_history",
         [](const std::string& b, int) {
           return json{{"domain", "complaint"}, {"batch", b}, {"partyId", kCase}};
         },
         [](const Outcome& r, const fs::path&, const std::string& mark, int) {
           ASSERT_TRUE(r.ok()) << r.error();
           EXPECT_EQ(r.value()["messages"], json::array({mark}));
         }},
        {"save_adjust_history",
         [](const std::string& b, int round) {
           return json{
               {"domain", "evidence"}, {"batch", b}, {"partyId", kCase}, {"messagesJson", json::array({round}).dump()}};
         },
         [](const Outcome& r, const fs::path& output, const std::string&, int round) {
           ASSERT_TRUE(r.ok()) << r.error();
           auto saved = json::parse(read_bytes(output / "files" / kCase / "对话记忆-evidence.json"), nullptr, false);
           EXPECT_EQ(saved["messages"], json::array({round}));
         }},
    };
  }

  CommandHarness h_;
  ScratchDir cases_;
  ScratchDir elsewhere_;
  ScratchDir copies_;
  std::string batch_;
  fs::path first_;
  fs::path second_;
};

TEST_F(OutputFolderTest, AChangeOrADeleteBesideTheAppIsSeenByTheNextCallOfEachCommand) {
  fill(first_, "旧");
  fill(second_, "新");
  const auto all = probes();
  for (const auto& p : all) {
    SCOPED_TRACE(p.command);
    p.in(h_.call(p.command, p.args(batch_, 1)), first_, "旧", 1);
  }

  change_output_beside_app(batch_, second_);
  for (const auto& p : all) {
    SCOPED_TRACE(p.command);
    CallLog log;
    p.in(h_.call(p.command, p.args(batch_, 2)), second_, "新", 2);
    EXPECT_EQ(lookups(log), 1u) << "the folder is asked for afresh";
  }
  EXPECT_EQ(read_bytes(console::log_file_of(first_)).find("行2"), std::string::npos)
      << "nothing more went to the old folder";

  delete_beside_app(batch_);
  const std::string before_first = read_bytes(console::log_file_of(first_));
  const std::string before_second = read_bytes(console::log_file_of(second_));
  for (const auto& p : all) {
    SCOPED_TRACE(p.command);
    auto r = h_.call(p.command, p.args(batch_, 3));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "批次配置缺少 output_dir");
  }
  EXPECT_EQ(read_bytes(console::log_file_of(first_)), before_first);
  EXPECT_EQ(read_bytes(console::log_file_of(second_)), before_second);
  EXPECT_FALSE(fs::exists(copies_.path() / "3"));
  EXPECT_EQ(h_.app.opened().size(), 2u) << "the deleted batch's file was not opened";
}

// A run's module writes into the folder it looked up at its start; the
// run's console lines go there too, with no lookup per flush, while every
// other command asks afresh. Once the run has ended the lines follow the
// store again.
// The run's module does not wait for the lookup of its folder: it works
// through its first case while the lookup is held, and the lines appended
// meanwhile wait for that lookup's answer rather than asking again.
TEST_F(OutputFolderTest, AWholeBatchRunStartsBesideTheLookupOfItsFolder) {
  ScratchDir holding;
  const fs::path lookup_hold = holding.path() / "lookup";
  const fs::path run_hold = holding.path() / "run";
  write_bytes(lookup_hold, "");
  write_bytes(run_hold, "");
  testing::ScopedEnv lookup_held("STANDIN_SHOW_OUTPUT_HOLD", lookup_hold.string());
  testing::ScopedEnv run_held("STANDIN_PIPELINE_HOLD", run_hold.string());
  CallLog log;
  auto run = h_.start("run_pipeline", {{"batch", batch_}});
  ASSERT_TRUE(h_.app.wait_for(first_case_done)) << "the run's module waited for the lookup of its folder";

  auto append =
      h_.start("console_append", {{"batch", batch_}, {"linesJson", json::array({{{"content", "查找中"}}}).dump()}});
  change_output_beside_app(batch_, second_);
  fs::remove(lookup_hold);
  auto appended = CommandHarness::await(std::move(append));
  ASSERT_TRUE(appended.ok()) << appended.error();
  EXPECT_EQ(lookups(log), 1u) << "the append asked for the folder again: " << log.lines();
  // The lookup started with the run, before the change beside the app.
  EXPECT_NE(read_bytes(console::log_file_of(first_)).find("查找中"), std::string::npos);
  EXPECT_FALSE(fs::exists(console::log_file_of(second_)));

  fs::remove(run_hold);
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
}

TEST_F(OutputFolderTest, AWholeBatchRunKeepsItsConsoleLinesInTheFolderItStartedWith) {
  ScratchDir holding;
  const fs::path hold = holding.path() / "hold";
  write_bytes(hold, "");
  testing::ScopedEnv held("STANDIN_PIPELINE_HOLD", hold.string());
  auto run = h_.start("run_pipeline", {{"batch", batch_}});
  ASSERT_TRUE(h_.app.wait_for(first_case_done)) << "the run did not reach its first case's end";

  change_output_beside_app(batch_, second_);
  {
    CallLog log;
    for (int flush = 0; flush < 3; ++flush) {
      auto r = h_.call(
          "console_append",
          {{"batch", batch_}, {"linesJson", json::array({{{"content", "运行中" + std::to_string(flush)}}}).dump()}});
      ASSERT_TRUE(r.ok()) << r.error();
    }
    EXPECT_EQ(lookups(log), 0u) << log.lines();
    auto record = h_.call("pipeline_run_record", {{"batch", batch_}});
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_TRUE(record.value().is_null()) << "the run record is asked for afresh: " << record.value().dump();
    EXPECT_EQ(lookups(log), 1u) << log.lines();
  }
  const std::string during = read_bytes(console::log_file_of(first_));
  for (int flush = 0; flush < 3; ++flush) {
    EXPECT_NE(during.find("运行中" + std::to_string(flush)), std::string::npos) << during;
  }
  EXPECT_FALSE(fs::exists(console::log_file_of(second_)));

  fs::remove(hold);
  auto outcome = CommandHarness::await(std::move(run));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_TRUE(fs::exists(first_ / ".pipeline" / "run.json")) << "the module wrote where it started";

  auto after = h_.call("console_append", {{"batch", batch_}, {"linesJson", R"([{"content":"运行后"}])"}});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_NE(read_bytes(console::log_file_of(second_)).find("运行后"), std::string::npos);
  EXPECT_EQ(read_bytes(console::log_file_of(first_)), during);
}

}  // namespace
}  // namespace wrenby
