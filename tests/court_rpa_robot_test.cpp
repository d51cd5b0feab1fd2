// The stand-in filing robot through the real dispatcher, against the courts'
// site it serves itself: the account settings and the secret store, the
// preview handshake with its signals, the list run, the site actions, and the
// identifiers and payloads it refuses.
#include <sys/stat.h>

#include <signal.h>

#include <cstdio>

#include "standin_harness.hpp"

namespace wrenby::court_rpa {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_bytes;

const char* const kUser = "13900000001";
// The Chinese characters make the password multi-byte UTF-8, so it has to pass the pipe, the JSON
// and the login form unchanged. Searching a dump() for it works because dump() leaves UTF-8
// unescaped by default.
const std::string kPassword = "Pw-立案-0425";

// An account of the stand-in site: the password goes in on standard input
// and the site keeps only a salted hash of it.
void seed_site_account(const std::string& user, const std::string& password) {
  // The paths stand in single quotes, so they must not contain one, and the user name goes in bare
  // and must be a plain word. PYTHONPATH=. counts from the folder that cd enters, and a failed cd
  // keeps python from starting.
  const std::string command = "cd '" + std::string(WRENBY_RESOURCES) + "' && PYTHONPATH=. KESTRELO_DATA_DIR='" +
                              testing::standin_data_dir().string() +
                              "' python3 -m atoms._court.site seed-account --username " + user + " >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  std::fputs(password.c_str(), pipe);
  // pclose ends the script's input, waits for it and returns its exit status, so the account
  // exists once this returns 0.
  ASSERT_EQ(::pclose(pipe), 0);
}

// The tests look here for two kinds of file: the signals themselves, such as P1_submit, and
// P1.waiting, which holds the process id of a waiting robot.
fs::path signals_dir() { return testing::standin_data_dir() / ".standin" / "rpa_signals"; }

// A batch whose cases P1…P3 have check results and P4 has none, an account
// on the site and the settings that name it.
class CourtRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("立案-");
    write_bytes(cases_.path() / "甲一_C001" / "借款合同.txt", "合同");
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
    for (const char* id : {"P1", "P2", "P3", "P4"}) {
      write_bytes(output_ / "files" / id / "basic.json", json{{"被告名称", std::string("被告") + id}}.dump());
      write_bytes(output_ / "files" / id / "起诉状.pdf", "%PDF");
      // P4 is the case the list run has to skip. The other three differ from it only by having
      // this file.
      if (std::string(id) != "P4") write_bytes(output_ / "files" / id / "checks.json", "{}");
    }
    // The account, the settings and the password have to agree, since every robot run in these
    // tests logs in with them.
    seed_site_account(kUser, kPassword);
    ok("court_rpa_save_batch_config",
       {{"batch", batch_}, {"payload", json{{"username", kUser}, {"headless", true}}.dump()}});
    ok("court_rpa_set_password", {{"password", kPassword}, {"batch", batch_}});
  }
  // GoogleTest runs this even after a fatal failure in SetUp, when the batch may not exist, so the
  // result of the call is not checked.
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  // Checks two layers: r.ok() says that the call went through, and the "ok" field inside the value
  // says that the command succeeded. A value without that field counts as a failure. If the call
  // itself fails, the caller gets a null json.
  json ok(const std::string& command, json args) {
    auto r = h_.call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    if (!r.ok()) return json();
    EXPECT_EQ(r.value().value("ok", false), true) << command << ": " << r.value().dump();
    return r.value();
  }
  // For commands expected to refuse: only the call has to go through, and the caller judges the
  // "ok" field itself.
  json answer(const std::string& command, json args) {
    auto r = h_.call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    return r.ok() ? r.value() : json();
  }
  // Reads the file afresh on each call, so two calls around a step show what the step changed.
  // Parsing without exceptions turns unreadable text into a discarded value, on which contains()
  // is false but [] with a key throws.
  json record(const std::string& id) {
    return json::parse(read_bytes(output_ / "files" / id / "court_filing.json"), nullptr, false);
  }
  json case_args(const std::string& id) { return {{"partyId", id}, {"batch", batch_}}; }

  // The next PREVIEW_READY line of `id` after `seen` lines.
  json preview_ready(const std::string& id, std::size_t seen) {
    // Stays null when the wait runs out, and the failed expectation then names the case.
    json found;
    EXPECT_TRUE(h_.app.wait_for(
        [&](const auto& events) {
          std::size_t n = 0;
          for (const auto& e : events) {
            // The order of the tests matters: n counts only atom:log events, the same ones lines()
            // counts. With seen = 3 the first three log lines meet n = 0, 1 and 2 and are passed
            // over, and the fourth is the first one examined.
            if (e.name != "atom:log" || n++ < seen || e.payload.rfind("PREVIEW_READY ", 0) != 0) continue;
            // 14 is the length of "PREVIEW_READY " with its space; the JSON follows it.
            json line = json::parse(e.payload.substr(14), nullptr, false);
            if (line.value("party_id", "") == id) {
              found = line;
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60)))
        << "no preview of " << id;
    return found;
  }
  // Take this before starting a run. Taken later, it could already count the preview line that
  // preview_ready is to find.
  std::size_t lines() { return h_.app.payloads("atom:log").size(); }

  testing::CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
};

TEST_F(CourtRobotTest, SettingsKeepThePasswordOnlyInTheOwnerOnlySecretStore) {
  json got = ok("court_rpa_get_config", {{"batch", batch_}});
  EXPECT_EQ(got["username"], kUser);
  EXPECT_EQ(got["has_password"], true);
  EXPECT_EQ(got["headless"], true);
  // The settings may say that a password exists but must not return it.
  EXPECT_EQ(got.dump().find(kPassword), std::string::npos);
  EXPECT_EQ(ok("court_rpa_test_login", {{"batch", batch_}, {"wait", nullptr}})["method"], "账号密码登录");

  // A copy carries the password; a wrong password fails the real login.
  const std::string other = batch_ + "-副本";
  ASSERT_TRUE(h_.call("create_batch", {{"name", other},
                                       {"casesDir", cases_.path().string()},
                                       {"taizhangPath", std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx"}})
                  .ok());
  EXPECT_EQ(ok("court_rpa_copy_batch_config", {{"fromBatch", batch_}, {"toBatch", other}})["password_copied"], true);
  // A real login with the copied settings proves that the stored password itself arrived, not just
  // the flag.
  EXPECT_EQ(ok("court_rpa_test_login", {{"batch", other}})["method"], "账号密码登录");
  ok("court_rpa_set_password", {{"password", "错的"}, {"batch", other}});
  json wrong = answer("court_rpa_test_login", {{"batch", other}});
  EXPECT_EQ(wrong["ok"], false);
  EXPECT_NE(wrong.value("error", "").find("账号或密码错误"), std::string::npos) << wrong.dump();
  h_.call("delete_batch", {{"batch", other}, {"withRules", true}, {"withOutput", true}});

  // The one file where the plain password is allowed; the scan below leaves it out by comparing
  // paths, both built from the same data directory.
  const fs::path store = testing::standin_data_dir() / ".standin" / "court_rpa_secrets.json";
  EXPECT_NE(read_bytes(store).find(kPassword), std::string::npos) << "recoverable: the robot types it in";
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, read and write
  // for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The data directory and the batch's output are searched in full, so a password that slips into
  // a log, a record or the site's own data fails the test.
  for (const fs::path& top : {testing::standin_data_dir(), output_}) {
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file() || e.path() == store) continue;
      EXPECT_EQ(read_bytes(e.path()).find(kPassword), std::string::npos) << e.path();
    }
  }
}

// A refusal is an ordinary result with "ok" false and a message, not a failed call; answer() would
// report a failed call as an error of its own.
TEST_F(CourtRobotTest, RefusesBadIdentifiersSignalsAndPayloadsAsResults) {
  struct Case {
    const char* command;
    json args;
    const char* error_part;
  };
  // One bad identifier refuses a whole list, as with "P1" beside "a/b". "P1_submit" is well formed
  // and is refused only because no robot waits. "[1]" and "\"x\"" are valid JSON but not objects,
  // while the text opening with a lone brace does not parse at all.
  const Case cases[] = {
      {"court_rpa_file", {{"partyId", ""}, {"batch", batch_}}, "案件识别码不能为空"},
      {"court_rpa_file", {{"partyId", "../P1"}, {"batch", batch_}}, "案件识别码不能包含"},
      {"court_rpa_file_batch", {{"foldersJson", R"(["P1","a/b"])"}, {"batch", batch_}}, "案件识别码不能包含"},
      {"court_rpa_view", {{"partyId", "P1/.."}, {"batch", batch_}}, "案件识别码不能包含"},
      {"court_rpa_sync_status", {{"partyId", " "}, {"batch", batch_}}, "案件识别码不能为空"},
      {"write_rpa_signal", {{"name", "P1_go"}}, "信号名须为"},
      {"write_rpa_signal", {{"name", "../P1_submit"}}, "案件识别码不能包含"},
      {"write_rpa_signal", {{"name", "_submit"}}, "信号名须为"},
      {"write_rpa_signal", {{"name", "P1_submit"}}, "没有停在预览屏等待确认的 RPA"},
      {"court_rpa_save_config", {{"payload", "[1]"}}, "设置须为 JSON 对象"},
      {"court_rpa_save_config", {{"payload", "\"x\""}}, "设置须为 JSON 对象"},
      {"court_rpa_save_batch_config", {{"batch", batch_}, {"payload", "{不是"}}, "设置不是有效的 JSON"},
      {"court_rpa_save_batch_config", {{"batch", ""}, {"payload", "{}"}}, "批次名不能为空"},
  };
  for (const auto& c : cases) {
    json r = answer(c.command, c.args);
    EXPECT_EQ(r["ok"], false) << c.command << " " << c.args.dump();
    EXPECT_NE(r.value("error", "").find(c.error_part), std::string::npos) << c.command << ": " << r.dump();
  }
  // The refused submit must not leave a file that a later run could take for its go-ahead.
  EXPECT_FALSE(fs::exists(signals_dir() / "P1_submit"));
}

// Abandoned at the preview, handed over again, submitted, synced and
// withdrawn: each step's record as the dashboard reads it.
TEST_F(CourtRobotTest, ThePreviewWaitsForItsSignalAndALeftoverOneNeverSubmits) {
  std::size_t seen = lines();
  // start() leaves the robot running while the test goes on; the result is collected with await()
  // after the signal is given.
  auto run = h_.start("court_rpa_file", {{"partyId", "P1"}, {"batch", batch_}, {"headless", true}});
  json ready = preview_ready("P1", seen);
  EXPECT_EQ(record("P1")["stage"], "完善信息");
  EXPECT_EQ(record("P1")["status"], "preview_wait");
  auto shot = h_.call("read_rpa_preview", {{"path", ready["shot"]}});
  ASSERT_TRUE(shot.ok()) << shot.error();
  // rfind with position 0 is a starts-with test. The text is how the PNG signature looks in
  // base64.
  EXPECT_EQ(shot.value().get<std::string>().rfind("iVBORw0KGgo", 0), 0u) << "a PNG";
  EXPECT_FALSE(ready.value("court", "").empty());
  ok("write_rpa_signal", {{"name", "P1_stop"}});
  auto stopped = testing::CommandHarness::await(std::move(run));
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value()["ok"], true);
  EXPECT_EQ(stopped.value()["submitted"], false) << "the page tells a stop from a filing by it";
  json after = record("P1");
  // A stage stands only for a robot at work, so it goes when the run ends, while the status and
  // the draft's state on the site remain.
  EXPECT_FALSE(after.contains("stage") || after.contains("stage_at")) << after.dump();
  EXPECT_EQ(after["status"], "preview");
  EXPECT_EQ(after["site_status"], "待提交");
  EXPECT_EQ(answer("write_rpa_signal", {{"name", "P1_submit"}})["ok"], false) << "nobody waits any more";

  // The wizard's stages in order, up to the preview.
  std::vector<std::string> stages;
  // seen still holds the count from before this first run, so its log lines are read from the
  // start. The 9 below is the length of "PROGRESS " with its space.
  auto all = h_.app.payloads("atom:log");
  for (std::size_t i = seen; i < all.size(); ++i) {
    if (all[i].rfind("PROGRESS ", 0) == 0) stages.push_back(json::parse(all[i].substr(9))["stage"]);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"预检", "登录", "站点核对", "进入向导", "选择法院", "阅读须知",
                                              "选择案由", "上传材料", "完善信息"}));

  // A submit signal left from before: the next run still waits at the preview.
  write_bytes(signals_dir() / "P1_submit", "x");
  // Counted anew, or the preview line of the first run would match at once.
  seen = lines();
  run = h_.start("court_rpa_file", {{"partyId", "P1"}, {"batch", batch_}, {"headless", false}});
  preview_ready("P1", seen);
  EXPECT_EQ(record("P1")["status"], "preview_wait");
  // The old signal is gone by the time the preview is announced. This has to be checked before the
  // next line writes a new signal of the same name.
  EXPECT_FALSE(fs::exists(signals_dir() / "P1_submit"));
  ok("write_rpa_signal", {{"name", "P1_submit"}});
  auto submitted = testing::CommandHarness::await(std::move(run));
  ASSERT_TRUE(submitted.ok()) << submitted.error();
  EXPECT_EQ(submitted.value()["submitted"], true);
  EXPECT_EQ(record("P1")["site_status"], "已提交");
  EXPECT_EQ(record("P1")["status"], "submitted");
  EXPECT_FALSE(record("P1").contains("stage"));

  EXPECT_EQ(ok("court_rpa_sync_status", case_args("P1"))["site_status"], "已提交");
  ok("court_rpa_view", case_args("P1"));
  EXPECT_TRUE(h_.app.opened().empty()) << "the view opens nothing";
  json withdraw_args = case_args("P1");
  withdraw_args["yes"] = true;
  ok("court_rpa_withdraw", withdraw_args);
  json synced = ok("court_rpa_sync_status", case_args("P1"));
  // A withdrawn case is still found on the site, unlike a deleted draft.
  EXPECT_EQ(synced["found"], true);
  EXPECT_EQ(record("P1")["site_status"], "已撤回");
  EXPECT_FALSE(record("P1").contains("stage")) << "site actions never write a stage";

  auto board = h_.call("inspect_dashboard", {{"output", output_.string()}});
  ASSERT_TRUE(board.ok()) << board.error();
  bool shown = false;
  for (const auto& row : board.value()["cases"]) {
    // The whole record is compared, so the dashboard must neither drop nor add a field.
    if (row.value("party_id", "") == "P1") shown = row["court_filing"] == record("P1");
  }
  EXPECT_TRUE(shown) << board.value().dump();
}

// The dashboard's row of a case, as the page gets it.
json row_of(testing::CommandHarness& h, const fs::path& output, const std::string& id) {
  auto board = h.call("inspect_dashboard", {{"output", output.string()}});
  EXPECT_TRUE(board.ok()) << board.error();
  if (!board.ok()) return json();
  for (const auto& row : board.value()["cases"]) {
    if (row.value("party_id", "") == id) return row;
  }
  // The null returned after this lets a caller chain [] without an exception; its own comparison
  // then fails as well.
  ADD_FAILURE() << "no row of " << id << ": " << board.value().dump();
  return json();
}

TEST_F(CourtRobotTest, AKilledRobotLeavesNoRunningStageBehind) {
  std::size_t seen = lines();
  auto run = h_.start("court_rpa_file", case_args("P1"));
  preview_ready("P1", seen);
  EXPECT_EQ(row_of(h_, output_, "P1")["court_filing"]["stage"], "完善信息") << "a robot that waits keeps its stage";

  // Killed as a crash or the system would kill it: nothing of it runs on.
  const pid_t robot = static_cast<pid_t>(std::stol(read_bytes(signals_dir() / "P1.waiting")));
  // With 0 the kill below would hit the test's own process group.
  ASSERT_GT(robot, 0);
  // The negative id addresses the whole process group, so child processes of the robot die with
  // it. The robot has to lead its group for this to reach it.
  ASSERT_EQ(::kill(-robot, SIGKILL), 0);
  auto killed = testing::CommandHarness::await(std::move(run));
  EXPECT_FALSE(killed.ok()) << "a robot without its result fails the run";
  // Must be read before the dashboard is asked again, because that call removes the stage from the
  // file too, as the last check shows.
  EXPECT_TRUE(record("P1").contains("stage")) << "the robot could not clear it: " << record("P1").dump();

  json filing = row_of(h_, output_, "P1")["court_filing"];
  EXPECT_FALSE(filing.contains("stage") || filing.contains("stage_at")) << filing.dump();
  EXPECT_EQ(filing["status"], "preview_wait") << "the rest of the record stays";
  EXPECT_FALSE(record("P1").contains("stage") || record("P1").contains("stage_at")) << record("P1").dump();
}

TEST_F(CourtRobotTest, ACaseHoldingAFileNamedInAnotherCodePageIsRefusedByName) {
  // These four bytes form no valid UTF-8, and the file system has to accept such a name. In the
  // message each byte becomes one U+FFFD, hence four of them.
  write_bytes(output_ / "files" / "P1" / "\xd5\xc5\xc8\xfd.pdf", "%PDF");
  const std::string refusal = "文件名不是有效的 UTF-8，请重命名后再处理: P1/\uFFFD\uFFFD\uFFFD\uFFFD.pdf";
  json one = answer("court_rpa_file", case_args("P1"));
  EXPECT_EQ(one["ok"], false);
  EXPECT_EQ(one["error"], refusal) << one.dump();
  EXPECT_FALSE(record("P1").contains("site_case_id")) << "no draft on the site";

  // Within a list the same refusal skips only the case concerned: P2 is still filed and the run as
  // a whole reports success. With submit set, no signal is needed.
  json list = ok("court_rpa_file_batch",
                 {{"foldersJson", R"(["P1", "P2"])"}, {"batch", batch_}, {"submit", true}, {"headless", true}});
  EXPECT_EQ(list["skipped"], 1);
  EXPECT_EQ(list["success"], 1);
  EXPECT_EQ(list["errors"], json::array({{{"party_id", "P1"}, {"err", refusal}}}));
}

TEST_F(CourtRobotTest, ADeletedDraftIsConfirmedGoneByTheSync) {
  std::size_t seen = lines();
  auto run = h_.start("court_rpa_file", case_args("P2"));
  preview_ready("P2", seen);
  ok("write_rpa_signal", {{"name", "P2_stop"}});
  ASSERT_TRUE(testing::CommandHarness::await(std::move(run)).ok());
  EXPECT_EQ(answer("court_rpa_withdraw",
                   [&] {
                     json a = case_args("P2");
                     a["yes"] = true;
                     return a;
                   }())["ok"],
            false)
      << "a draft cannot be withdrawn";
  json del = case_args("P2");
  del["yes"] = true;
  ok("court_rpa_delete", del);
  // The deletion removes the old status without claiming a new one; "已删除" is written by the sync
  // that follows.
  EXPECT_FALSE(record("P2").contains("site_status")) << "the sync confirms the deletion";
  json synced = ok("court_rpa_sync_status", case_args("P2"));
  EXPECT_EQ(synced["found"], false);
  EXPECT_EQ(synced["gone_confirmed"], true);
  EXPECT_EQ(record("P2")["site_status"], "已删除");
  // Never on the site: not found, and not confirmed gone either.
  json never = ok("court_rpa_sync_status", case_args("P3"));
  EXPECT_EQ(never["found"], false);
  // Compared with true by inequality, so both false and an absent field pass.
  EXPECT_NE(never["gone_confirmed"], true);
  json mark = case_args("P3");
  mark["yes"] = true;
  // Sets by hand the status that the sync would not give, since the site never knew this case.
  ok("court_rpa_mark_deleted", mark);
  EXPECT_EQ(record("P3")["site_status"], "已删除");
}

TEST_F(CourtRobotTest, AWaitThatTimesOutLeavesTheDraftAndRefusesLateSignals) {
  // Zero seconds make the wait end at once, so the command can be called directly without start()
  // and a signal. It has to be set before the robot is started.
  ScopedEnv wait("STANDIN_RPA_PREVIEW_WAIT_S", "0");
  json r = answer("court_rpa_file", case_args("P3"));
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r.value("error", "").find("超时"), std::string::npos) << r.dump();
  EXPECT_EQ(record("P3")["status"], "preview_timeout");
  EXPECT_FALSE(record("P3").contains("stage_at"));
  EXPECT_EQ(answer("write_rpa_signal", {{"name", "P3_submit"}})["ok"], false);
}

TEST_F(CourtRobotTest, ACaseOfAListStoppedAtItsPreviewIsNotCountedAsFiled) {
  // One count serves both previews, because preview_ready also matches the party id.
  std::size_t seen = lines();
  auto run =
      h_.start("court_rpa_file_batch", {{"foldersJson", R"(["P1", "P2"])"}, {"batch", batch_}, {"headless", true}});
  preview_ready("P1", seen);
  ok("write_rpa_signal", {{"name", "P1_stop"}});
  preview_ready("P2", seen);
  ok("write_rpa_signal", {{"name", "P2_submit"}});
  auto done = testing::CommandHarness::await(std::move(run));
  ASSERT_TRUE(done.ok()) << done.error();
  json r = done.value();
  EXPECT_EQ(r["success"], 1) << r.dump();
  // A stop counts as failed here, though a single run reports it with "ok" true. The list goes on
  // to P2 all the same.
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["errors"],
            json::array({{{"party_id", "P1"}, {"err", "已停止（完善信息，未提交，站点保留待提交草稿）"}}}));
  EXPECT_EQ(record("P1")["site_status"], "待提交");
  EXPECT_EQ(record("P2")["site_status"], "已提交");
}

TEST_F(CourtRobotTest, AListRunBlocksCasesWithoutChecksAndFailsOnAFailedLogin) {
  // P4 stands in the middle to show that a blocked case does not end the run: P1 and P2 give
  // success 2, and P4 is skipped, not failed.
  json r = ok("court_rpa_file_batch",
              {{"foldersJson", R"(["P1", "P4", "P2"])"}, {"batch", batch_}, {"submit", true}, {"headless", true}});
  EXPECT_EQ(r["success"], 2);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(r["skipped"], 1);
  // Fatal, because the next line indexes the first entry.
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["party_id"], "P4");
  EXPECT_FALSE(fs::exists(output_ / "files" / "P4" / "court_filing.json")) << "a blocked case is not touched";
  for (const char* id : {"P1", "P2"}) EXPECT_EQ(record(id)["site_status"], "已提交") << id;

  ok("court_rpa_set_password", {{"password", "错的"}, {"batch", batch_}});
  json failed = answer("court_rpa_file_batch", {{"foldersJson", R"(["P3"])"}, {"batch", batch_}});
  // A failed login fails the whole run with its own error, instead of being counted against a
  // case.
  EXPECT_EQ(failed["ok"], false);
  EXPECT_NE(failed.value("error", "").find("登录失败"), std::string::npos) << failed.dump();
  EXPECT_FALSE(record("P3").contains("stage")) << "a run that ends leaves no stage";
}

}  // namespace
}  // namespace wrenby::court_rpa
