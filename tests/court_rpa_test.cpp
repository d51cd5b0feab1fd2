// Court filing through the site robot: the fourteen argument lists, the
// refusals that start no child, the preview screenshot's reading, and the
// password kept out of every failure text.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "commands/court_rpa.hpp"
#include "commands/court_rpa_config.hpp"
#include "commands/court_rpa_site.hpp"
#include "commands/file_text.hpp"
#include "long_list_harness.hpp"
#include "python/command_line.hpp"
#include "support/socket_file.hpp"

namespace wrenby::court_rpa {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::ArgListCase;
using testing::CallLog;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_bytes;

// Turns a refusal into a one-element list, so delete and withdraw, which can refuse, fit the same
// table as the builders that cannot. An unconfirmed delete compares as {"refused: 删除需界面显式确认"}; the
// prefix keeps it from passing for a real list.
ArgList refused_or(const Result<ArgList>& r) { return r ? r.value() : ArgList{"refused: " + r.error()}; }

// Calls the builders directly, with no dispatcher and no child. An optional batch that is empty is
// left out exactly like an absent one; only config-save-batch, whose batch is required, passes the
// empty text on. Identifiers and names go through unchecked, even "" and "../x".
TEST(CourtRpaArgs, TheFourteenListsFollowTheirConditionsInOrder) {
  const std::optional<std::string> none;
  // The line break and the double space are deliberate: a builder that parsed the list and wrote
  // it out again would lose them, and the row for the list as received would fail.
  const std::string folders = "[ \"P1\",\n  \"P2\" ]";
  // Headless has three states: true gives --headless, false gives --no-headless, unset gives
  // neither. Submit has two, and false adds nothing. The place of --yes differs: before --batch
  // for delete and withdraw, last for mark-deleted, which without confirmation is still built
  // rather than refused. For the wait only null drops the option; 0 and -5 are passed as given.
  const ArgListCase cases[] = {
      {"file, empty identifier, nothing else", file_args("", {}), {"file", "--party-id", ""}},
      {"file, empty batch, submit false, headless false",
       file_args("P1", {std::string(""), false, false}),
       {"file", "--party-id", "P1", "--no-headless"}},
      {"file, everything",
       file_args("P1", {std::string("批一"), true, true}),
       {"file", "--party-id", "P1", "--batch", "批一", "--submit", "--headless"}},
      {"file-batch, the list as received",
       file_batch_args(folders, {none, false, std::nullopt}),
       {"file-batch", "--folders-json", folders}},
      {"file-batch, batch and hidden",
       file_batch_args("[\"P1\"]", {std::string("批一"), false, true}),
       {"file-batch", "--folders-json", "[\"P1\"]", "--batch", "批一", "--headless"}},
      {"signal, no check", signal_args("../x"), {"signal", "--name", "../x"}},
      {"view", view_args("P1", none), {"view", "--party-id", "P1"}},
      {"view, batch", view_args("P1", "批一"), {"view", "--party-id", "P1", "--batch", "批一"}},
      {"sync-status, empty batch", sync_status_args("P1", ""), {"sync-status", "--party-id", "P1"}},
      {"delete, --yes before the batch",
       refused_or(delete_args("P1", "批一", true)),
       {"delete", "--party-id", "P1", "--yes", "--batch", "批一"}},
      {"delete, not confirmed", refused_or(delete_args("P1", none, false)), {"refused: 删除需界面显式确认"}},
      {"withdraw, --yes before the batch",
       refused_or(withdraw_args("P1", "批一", true)),
       {"withdraw", "--party-id", "P1", "--yes", "--batch", "批一"}},
      {"withdraw, no batch", refused_or(withdraw_args("P1", "", true)), {"withdraw", "--party-id", "P1", "--yes"}},
      {"withdraw, not confirmed", refused_or(withdraw_args("P1", "批一", false)), {"refused: 撤回需界面显式确认"}},
      {"mark-deleted, --yes last",
       mark_deleted_args("P1", "批一", true),
       {"mark-deleted", "--party-id", "P1", "--batch", "批一", "--yes"}},
      {"mark-deleted, without --yes", mark_deleted_args("P1", none, false), {"mark-deleted", "--party-id", "P1"}},
      {"config-get, global", config_get_args(none), {"config-get"}},
      {"config-get, empty batch is global", config_get_args(""), {"config-get"}},
      {"config-get, batch", config_get_args("批一"), {"config-get", "--batch", "批一"}},
      {"config-save, payload as received",
       config_save_args(" {\"username\": \"1\"} "),
       {"config-save", "--payload", " {\"username\": \"1\"} "}},
      {"config-save-batch, empty batch passed",
       config_save_batch_args("", "{}"),
       {"config-save-batch", "--batch", "", "--payload", "{}"}},
      {"config-copy-batch, same name twice",
       config_copy_batch_args("批一", "批一"),
       {"config-copy-batch", "--from", "批一", "--to", "批一"}},
      {"set-password, global", set_password_args("pw", ""), {"set-password", "--password", "pw"}},
      {"set-password, batch after the password",
       set_password_args("pw", "批一"),
       {"set-password", "--password", "pw", "--batch", "批一"}},
      {"test-login, wait 30", test_login_args(none, 30), {"test-login", "--wait", "30"}},
      {"test-login, wait -5", test_login_args("批一", -5), {"test-login", "--batch", "批一", "--wait", "-5"}},
      {"test-login, wait 0", test_login_args("", 0), {"test-login", "--wait", "0"}},
      {"test-login, wait null", test_login_args("批一", std::nullopt), {"test-login", "--batch", "批一"}},
  };
  // Whole lists are compared, so a missing, extra or misplaced argument fails its row. EXPECT lets
  // the remaining rows run, and c.what tells which one broke.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Two refusals are kept apart: text that is no JSON, no array or holds a non-text entry gets the
// parse failure, while a well-formed array without entries gets the message that no case was
// chosen.
TEST(CourtRpaArgs, TheFolderListMustBeANonEmptyArrayOfTexts) {
  // The last row, with blanks around and inside the brackets, shows that emptiness is judged on
  // the parsed array and not by comparing the text with "[]".
  const std::pair<const char*, const char*> cases[] = {
      {"不是 JSON", "folders_json 解析失败: "},
      {"{\"a\":\"P1\"}", "folders_json 解析失败: "},
      {"[\"P1\", 2]", "folders_json 解析失败: "},
      {"[]", "未选择案件"},
      {" [ ] ", "未选择案件"},
  };
  for (const auto& [text, prefix] : cases) {
    auto r = check_folders(text);
    ASSERT_FALSE(r.ok()) << text;
    // rfind with start 0 can match only at position 0, so this is a starts-with test; what follows
    // the prefix is left open.
    EXPECT_EQ(r.error().rfind(prefix, 0), 0u) << text << ": " << r.error();
    // A parse failure must say more than its fixed prefix, so the size has to exceed it. The
    // std::string is needed because prefix is a const char*, and != on two pointers would compare
    // addresses.
    if (std::string(prefix) != "未选择案件") {
      EXPECT_GT(r.error().size(), std::string(prefix).size()) << text;
    }
  }
  // Entries are tested for their type, not their content: an empty identifier is accepted here, as
  // file_args accepts one.
  EXPECT_TRUE(check_folders("[\"P1\", \"\"]").ok());
}

TEST(CourtRpaTable, OneGroupAndTheRecordWritersEndTheBatchsCaches) {
  // Fifteen names: the fourteen commands with an argument list and read_rpa_preview, which has
  // none. Their order is part of the expectation, so a new command has to be added here at its
  // place in the table.
  const std::vector<std::string> group = {"court_rpa_file",
                                          "court_rpa_file_batch",
                                          "write_rpa_signal",
                                          "read_rpa_preview",
                                          "court_rpa_view",
                                          "court_rpa_sync_status",
                                          "court_rpa_delete",
                                          "court_rpa_withdraw",
                                          "court_rpa_mark_deleted",
                                          "court_rpa_get_config",
                                          "court_rpa_save_config",
                                          "court_rpa_save_batch_config",
                                          "court_rpa_copy_batch_config",
                                          "court_rpa_set_password",
                                          "court_rpa_test_login"};
  // The commands whose table entry must have ends_batch_run set. The other nine, such as viewing,
  // settings and the login test, must have it clear.
  const std::set<std::string> writers = {"court_rpa_file",   "court_rpa_file_batch", "court_rpa_sync_status",
                                         "court_rpa_delete", "court_rpa_withdraw",   "court_rpa_mark_deleted"};
  std::vector<std::string> seen;
  for (const auto& c : command_table()) {
    std::string name(c.name);
    // Commands of other groups are passed over, so the final comparison sees only these names, in
    // table order; one that is missing or registered twice makes it fail.
    if (std::find(group.begin(), group.end(), name) == group.end()) continue;
    seen.push_back(name);
    EXPECT_NE(c.task, nullptr) << name << " runs as a task";
    // Checked in both directions: a writer without the flag fails, and so does a command outside
    // the set that has it.
    EXPECT_EQ(c.ends_batch_run, writers.count(name) == 1) << name;
  }
  EXPECT_EQ(seen, group) << "registered together, in this order";
}

// Refusals through the real dispatcher: not one child starts.
TEST(CourtRpaCommands, RefusalsStartNoChild) {
  testing::CommandHarness h;
  CallLog log;
  struct Case {
    const char* command;
    json args;
    const char* error_prefix;
  };
  // Confirmation counts only when it is true: an absent, false or null yes is refused alike. The
  // .PNG row names a path that does not exist yet gets the suffix message, so the suffix is judged
  // before the file is looked for. In the last row the password is missing and the batch has the
  // wrong type; the password is named, so that command reads it first.
  const Case cases[] = {
      {"court_rpa_delete", {{"partyId", "P1"}, {"batch", "批一"}}, "删除需界面显式确认"},
      {"court_rpa_delete", {{"partyId", "P1"}, {"yes", false}}, "删除需界面显式确认"},
      {"court_rpa_withdraw", {{"partyId", "P1"}, {"yes", nullptr}}, "撤回需界面显式确认"},
      {"court_rpa_withdraw", {{"partyId", "P1"}, {"yes", false}, {"batch", "批一"}}, "撤回需界面显式确认"},
      {"court_rpa_file_batch", {{"foldersJson", "[]"}}, "未选择案件"},
      {"court_rpa_file_batch", {{"foldersJson", "P1,P2"}, {"submit", true}}, "folders_json 解析失败: "},
      {"court_rpa_file_batch", {{"foldersJson", "{\"P1\":1}"}}, "folders_json 解析失败: "},
      {"court_rpa_file_batch", {{"foldersJson", "[\"P1\",3]"}}, "folders_json 解析失败: "},
      {"read_rpa_preview", {{"path", "/nonexistent/shot.PNG"}}, "仅支持读取 .png 预览截图"},
      {"court_rpa_test_login", {{"wait", "30"}}, "invalid args `wait`"},
      // The batch is read first: it is the key a bad call names.
      {"court_rpa_file", {{"batch", 1}}, "invalid args `batch`"},
      {"court_rpa_file_batch", {{"batch", true}, {"foldersJson", 2}}, "invalid args `batch`"},
      {"court_rpa_delete", {{"batch", 1}, {"yes", true}}, "invalid args `batch`"},
      {"court_rpa_view", {{"batch", 1}}, "invalid args `batch`"},
      {"court_rpa_set_password", {{"batch", 1}}, "invalid args `password`"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.command << ": " << r.error();
  }
  // Checked once after the loop, so a child started by any row would show up here.
  EXPECT_EQ(log.lines(), "");
  EXPECT_TRUE(h.app.payloads("atom:log").empty());
}

// Each entry below differs from a readable screenshot in one respect: its suffix, its kind or its
// size. The calls go through the dispatcher, so the texts compared are those the page receives.
TEST(CourtRpaPreview, ReadsOnlyARegularPngFileAsBase64) {
  ScratchDir dir;
  const fs::path& d = dir.path();
  write_bytes(d / "empty.png", "");
  write_bytes(d / "one.png", "A");
  write_bytes(d / "two.png", "AB");
  // One, two and three bytes cover the base64 endings: "A" gives "QQ==", "AB" gives "QUI=", and
  // three bytes fill a group with no padding, here "iVBO".
  write_bytes(d / "three.png", std::string("\x89PN", 3));
  write_bytes(d / "upper.PNG", "A");
  write_bytes(d / ".png", "A");
  write_bytes(d / "shot", "A");
  write_bytes(d / "a.png.txt", "A");
  fs::create_directories(d / "folder.png");
  // The target is itself readable as one.png, so the refusal in the table can only come from the
  // link.
  fs::create_symlink(d / "one.png", d / "link.png");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here. A reader
  // that opened it that way before checking its kind would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((d / "pipe.png").c_str(), 0600), 0);
  testing::make_socket_file(d / "socket.png");
  write_bytes(d / "huge.png", "");
  // One byte over the limit, the smallest size that must be refused. Growing the file by resizing
  // avoids building that much content in memory.
  fs::resize_file(d / "huge.png", kMaxReadBytes + 1);

  testing::CommandHarness h;
  CallLog log;
  struct Case {
    fs::path path;
    std::optional<std::string> encoded;  // else the failure text
    std::string error;
  };
  // An empty file is a success with an empty text, not a failure. /dev/null.png is simply a name
  // that does not exist, so it gets the system's message and not the one for special files. The
  // text for the huge file carries its actual size, kMaxReadBytes + 1.
  const Case cases[] = {
      {d / "empty.png", "", ""},
      {d / "one.png", "QQ==", ""},
      {d / "two.png", "QUI=", ""},
      {d / "three.png", "iVBO", ""},
      {d / "upper.PNG", std::nullopt, "仅支持读取 .png 预览截图"},
      {d / ".png", std::nullopt, "仅支持读取 .png 预览截图"},
      {d / "shot", std::nullopt, "仅支持读取 .png 预览截图"},
      {d / "a.png.txt", std::nullopt, "仅支持读取 .png 预览截图"},
      {d / "missing.png", std::nullopt, "读取预览截图失败: No such file or directory"},
      {d / "folder.png", std::nullopt, "读取预览截图失败: 不是普通文件"},
      {d / "link.png", std::nullopt, "读取预览截图失败: 不是普通文件"},
      {d / "pipe.png", std::nullopt, "读取预览截图失败: 不是普通文件"},
      {d / "socket.png", std::nullopt, "读取预览截图失败: 不是普通文件"},
      {"/dev/null.png", std::nullopt, "读取预览截图失败: No such file or directory"},
      {d / "huge.png", std::nullopt, "读取预览截图失败: " + too_large_text(kMaxReadBytes + 1)},
  };
  for (const auto& c : cases) {
    auto r = h.call("read_rpa_preview", {{"path", c.path.string()}});
    if (c.encoded) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
      EXPECT_EQ(r.value(), json(*c.encoded)) << c.path;
    } else {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(log.lines(), "") << "the screenshot is read by the back end itself";
}

TEST(CourtRpaPreview, TheWholeFileOfAnyLengthIsEncoded) {
  ScratchDir dir;
  std::string bytes;
  // 7 and 256 share no factor, so the low byte of i * 7 runs through all 256 values, zero
  // included, before it repeats; a reader that stopped at a zero byte would come out short.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  write_bytes(dir.path() / "big.png", bytes);
  auto r = read_preview((dir.path() / "big.png").string());
  ASSERT_TRUE(r.ok()) << r.error();
  // Every started group of three bytes gives four characters: 200000 bytes make 66667 groups, so
  // 266668 characters.
  EXPECT_EQ(r.value().size(), (bytes.size() + 2) / 3 * 4);
  // The alphabet has no line break, so an encoder that wraps its output would fail here.
  EXPECT_EQ(r.value().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

// A child that fails in every way the runner knows: its failure text names
// neither the password nor the payload it was given.
TEST(CourtRpaCommands, ThePasswordIsInNoFailureTextOfAFailingChild) {
  testing::CommandHarness h;
  // Mixes ASCII with Chinese on purpose: a failure text that escaped or cut the Chinese part would
  // no longer contain the whole password, so the checks also look for the plain start "Zz-".
  const std::string password = "Zz-秘密-4711";
  CallLog log;
  for (const char* mode : {"none", "malformed", "crash"}) {
    // Declared inside the loop, so the settings cover the three failing calls of one mode: the
    // password without a batch, with a batch, and a settings payload.
    ScopedEnv target("STANDIN_TARGET", "atoms.court_rpa");
    ScopedEnv result("STANDIN_RESULT_MODE", mode);
    ScopedEnv stderr_lines("STANDIN_STDERR_LINES", "3");
    for (const json& args : {json{{"password", password}}, json{{"password", password}, {"batch", "批一"}}}) {
      auto r = h.call("court_rpa_set_password", args);
      ASSERT_FALSE(r.ok()) << mode;
      EXPECT_EQ(r.error().find(password), std::string::npos) << mode << ": " << r.error();
      EXPECT_EQ(r.error().find("Zz-"), std::string::npos) << mode << ": " << r.error();
    }
    // Settings that are no JSON object still carry the password: no key names it.
    auto r = h.call("court_rpa_save_config", {{"payload", json::array({password}).dump()}});
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error().find("Zz-"), std::string::npos) << mode << ": " << r.error();
  }
  // Were the command ever shown (a streamed run shows its line), the value is masked.
  const std::string shown =
      python::shown_command_line("python3", "atoms.court_rpa", set_password_args(password, "批一"));
  EXPECT_EQ(shown.find(password), std::string::npos) << shown;
  // Only the value is replaced; the option's name and the batch after it stay readable.
  EXPECT_NE(shown.find("--password *** --batch 批一"), std::string::npos) << shown;
  const std::string calls = log.lines();
  // Guards the checks above: had the children never been started, the password would be absent
  // from the texts for the wrong reason.
  EXPECT_NE(calls.find("set-password"), std::string::npos) << "the children ran";
  EXPECT_NE(calls.find("config-save"), std::string::npos) << "the children ran";
  // The record of the calls must be free of the password too, although it does name both commands
  // that were given it.
  EXPECT_EQ(calls.find(password), std::string::npos) << calls;
  for (const auto& payload : h.app.payloads("atom:log")) EXPECT_EQ(payload.find(password), std::string::npos);
}

// A list of cases too long for one command line goes to one run by file and
// is answered as that run answers (a refused list: tests/long_lists_test.cpp).
// None of these cases has passed its checks, so the robot's precheck blocks
// each one without the site.
TEST(CourtRpaCommands, AListTooLongForTheCommandLineIsFiledInOneRunByFile) {
  testing::CommandHarness h;
  json ids = json::array();
  for (std::size_t i = 0; i < 600; ++i) ids.push_back("P" + testing::long_name(i, 440));
  // Checks the setup itself: if the names became shorter or the limit larger, the list might fit
  // on the command line and the test would no longer exercise the file route.
  ASSERT_GT(ids.dump().size(), 2 * arg_limits::kArgumentBytes);
  CallLog log;
  auto r = h.call("court_rpa_file_batch", {{"foldersJson", ids.dump()}, {"headless", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  // A case blocked by the precheck counts as skipped, not failed, so the run as a whole is still
  // ok with 600 skipped and no success.
  EXPECT_EQ(r.value()["ok"], true);
  EXPECT_EQ(r.value()["success"], 0);
  EXPECT_EQ(r.value()["failed"], 0);
  EXPECT_EQ(r.value()["skipped"], ids.size());
  // Must stop the test on a mismatch, since the loop below indexes errors by the position of each
  // identifier. That also requires the errors to come in the order of the list.
  ASSERT_EQ(r.value()["errors"].size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(r.value()["errors"][i], (json{{"party_id", ids[i]}, {"err", "预检未通过：缺少质检结果"}}));
  }
  auto runs = testing::recorded_runs(log, "atoms.court_rpa", "file-batch");
  // Exactly one run: the list must not be split into several shorter ones.
  ASSERT_EQ(runs.size(), 1u);
  testing::expect_handed_by_file(runs[0], "--folders-json");
  // Only the list moves to a file; the other options still reach the child as arguments.
  EXPECT_TRUE(runs[0].has("--headless"));
  auto lines = testing::run_lines(h.app);
  ASSERT_EQ(lines.size(), 1u);
  // The list alone is longer than twice kArgumentBytes, so a line that short cannot contain it.
  EXPECT_LT(lines[0].size(), 2000u) << "the console line names the file, not the list";
}

}  // namespace
}  // namespace wrenby::court_rpa
