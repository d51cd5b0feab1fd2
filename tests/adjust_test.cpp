// Corrections: the domain table, the eight module command lines, refusals that
// start no child, and the chat memory file written by the back end itself.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "case_data_harness.hpp"
#include "commands/adjust.hpp"
#include "commands/adjust_history.hpp"
#include "commands/body_util.hpp"

namespace wrenby::adjust {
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

// The atom names do not all follow from the domain: "evidence" maps to "dir_adjust", where the
// other five only gain a suffix.
TEST(AdjustAtom, MapsTheSixDomainsAndRefusesAnyOtherTextUnchanged) {
  const std::pair<const char*, const char*> known[] = {
      {"complaint", "complaint_adjust"}, {"evidence", "dir_adjust"},    {"material", "material_adjust"},
      {"basic", "basic_adjust"},         {"element", "element_adjust"}, {"case", "case_adjust"},
  };
  for (const auto& [domain, atom] : known) {
    auto got = adjust_atom(domain);
    ASSERT_TRUE(got.ok()) << domain;
    EXPECT_EQ(got.value(), atom);
  }
  // Near misses: a capital, a leading blank, a name close to the evidence atom, nothing at all,
  // and a trailing blank. Matching is exact, with no trimming or case folding.
  for (const char* bad : {"Complaint", " complaint", "evidence_dir", "", "basic "}) {
    auto got = adjust_atom(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error(), std::string("未知调整域: ") + bad);
  }
}

// Checks which optional values produce a flag and where the flag stands. Absent and empty are not
// treated alike everywhere, so each builder has its own cases.
TEST(AdjustArgs, FlagsFollowTheirConditionsInOrder) {
  // The fields are set by position: batch, message, history, party id. With the last two absent,
  // only the batch and message flags remain.
  ChatOptions chat_none{"全局", "把联系电话改成1", std::nullopt, std::nullopt};
  // A message that starts with a dash stays a separate argument, unchanged. An empty history list
  // is still passed, while the empty party id is left out.
  ChatOptions chat_empty{"批一", "-改成X", "[]", ""};
  ChatOptions chat_all{"批一", "", "[{\"role\":\"user\"}]", "P1"};
  // Apply drops an empty message together with its flag, whereas chat passes an empty message on.
  ApplyOptions apply_bare{"批一", "[]", "", std::nullopt, std::nullopt};
  ApplyOptions apply_all{"全局", "[{}]", "请求", "P1", "batch"};
  const ArgListCase cases[] = {
      {"chat, global, no history, no case",
       chat_args(chat_none),
       {"chat", "--batch", "全局", "--message", "把联系电话改成1"}},
      {"chat, history of an empty list, empty case",
       chat_args(chat_empty),
       {"chat", "--batch", "批一", "--message", "-改成X", "--history", "[]"}},
      {"chat, empty message still passed",
       chat_args(chat_all),
       {"chat", "--batch", "批一", "--message", "", "--history", "[{\"role\":\"user\"}]", "--party-id", "P1"}},
      {"preview", preview_args("批一", "P1"), {"preview", "--batch", "批一", "--party-id", "P1"}},
      {"apply, empty message passes none", apply_args(apply_bare), {"apply", "--batch", "批一", "--operations", "[]"}},
      {"apply, scope last",
       apply_args(apply_all),
       {"apply", "--batch", "全局", "--operations", "[{}]", "--message", "请求", "--party-id", "P1", "--scope",
        "batch"}},
      {"list", list_args("全局"), {"list", "--batch", "全局"}},
      {"revoke, empty id passed", revoke_args("批一", ""), {"revoke", "--batch", "批一", "--rule-id", ""}},
      {"clear", clear_args("批一"), {"clear", "--batch", "批一"}},
      {"export", export_args("批一", ""), {"export", "--batch", "批一", "--out", ""}},
      {"import, null mode is merge",
       import_args("批一", "/r.yaml", std::nullopt),
       {"import", "--batch", "批一", "--from", "/r.yaml", "--mode", "merge"}},
      {"import, replace",
       import_args("批一", "/r.yaml", "replace"),
       {"import", "--batch", "批一", "--from", "/r.yaml", "--mode", "replace"}},
      {"import, empty mode kept",
       import_args("批一", "/r.yaml", ""),
       {"import", "--batch", "批一", "--from", "/r.yaml", "--mode", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Every command of the group with a domain that is not one, through the real
// dispatcher: the unknown-domain text, and not even the output lookup runs.
TEST(AdjustCommands, AnUnknownDomainStartsNoChild) {
  testing::CommandHarness h;
  CallLog log;
  // One set of arguments holds every key the commands below ask for, so a refusal can come only
  // from the domain and never from a missing key.
  const json base = {{"batch", "批一"},    {"message", "m"}, {"history", "[]"},  {"partyId", "P1"},
                     {"operations", "[]"}, {"ruleId", "1"},  {"path", "/tmp/x"}, {"messagesJson", "[]"}};
  const char* commands[] = {"chat_adjust",         "preview_adjust",     "apply_adjust",        "list_adjust_rules",
                            "revoke_adjust_rule",  "clear_adjust_rules", "export_adjust_rules", "import_adjust_rules",
                            "load_adjust_history", "save_adjust_history"};
  for (const char* domain : {"Complaint", " complaint", "evidence_dir"}) {
    for (const char* command : commands) {
      json args = base;
      args["domain"] = domain;
      auto r = h.call(command, args);
      ASSERT_FALSE(r.ok()) << command << " " << domain;
      EXPECT_EQ(r.error(), std::string("未知调整域: ") + domain) << command;
    }
  }
  // Checked once after all 30 calls, ten commands with three domains each: a child started by any
  // of them would have left a line.
  EXPECT_EQ(log.lines(), "");
  EXPECT_TRUE(h.app.payloads("atom:log").empty());
}

// The rule id must be text. The number 3 is refused while the arguments are read, so the command's
// own work never begins.
TEST(AdjustCommands, ARuleIdThatIsANumberIsRefusedBeforeTheBody) {
  testing::CommandHarness h;
  CallLog log;
  auto r = h.call("revoke_adjust_rule", {{"domain", "basic"}, {"batch", "批一"}, {"ruleId", 3}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("ruleId"), std::string::npos) << r.error();
  EXPECT_EQ(log.lines(), "");
}

// NaN and numbers beyond a double (1e400 reads as infinity) have no standard
// JSON form: a rule holding one is refused by where it sits, never stored,
// so no later answer carries NaN or Infinity.
TEST(AdjustCommands, ARuleValueBeyondJsonIsRefusedAndNotStored) {
  testing::CommandHarness h;
  // Global rules are shared with other tests, so the column gets a name of its own and the final
  // search cannot be confused by their rules.
  const std::string column = testing::per_test_name("列-");
  const std::pair<const char*, const char*> cases[] = {
      {"NaN", "rules[0].value = NaN"},
      {"1e400", "rules[0].value = Infinity"},
      {"-1e400", "rules[0].value = -Infinity"},
  };
  for (const auto& [number, where] : cases) {
    // The operations are put together as text because the JSON library writes a non-finite number
    // as null, which would lose the very value under test.
    const std::string ops =
        std::string(R"([{"type":"改值","party_id":"*","column":")") + column + R"(","value":)" + number + "}]";
    auto applied = h.call("apply_adjust", {{"domain", "case"}, {"batch", "全局"}, {"operations", ops}});
    // The refusal comes from the module as a result with `ok` false, so the call itself must
    // succeed.
    ASSERT_TRUE(applied.ok()) << number << ": " << applied.error();
    EXPECT_EQ(applied.value(),
              (json{{"ok", false}, {"error", std::string("数值超出标准 JSON 的范围，无法写出：") + where}}))
        << number;
  }
  // The three refused rules all used the same column, so one look through the stored list covers
  // them.
  auto listed = h.call("list_adjust_rules", {{"domain", "case"}, {"batch", "全局"}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  for (const auto& rule : listed.value()["rules"]) EXPECT_NE(rule.value("column", ""), column) << rule.dump();
}

}  // namespace
}  // namespace wrenby::adjust

namespace wrenby::adjust_history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::standin_data_dir;
using testing::write_bytes;

// Keys out of order at every level, Chinese text, an empty list and object,
// millisecond timestamps.
const char* const kMessages =
    R"([{"role":"user","timestamp":1765862400123,"id":"td-1765862400123-1","content":"把P1的联系电话改成139"},)"
    R"({"warnings":[],"role":"assistant","operations":[{"value":"13900000000","type":"改值","party_id":"P1",)"
    R"("old":{},"column":"联系电话"}],"id":"td-1765862400456-2","content":"好的\n第二行","timestamp":1765862400456}])";

// The marker is nine characters long and is replaced by the decimal time, so the rest of the
// fixture is compared byte for byte. If the marker is missing, `find` gives npos and `replace`
// throws, which fails the test.
std::string golden(std::uint64_t updated) {
  std::string text = read_bytes(fs::path(WRENBY_TEST_FIXTURES) / "adjust" / "memory-golden.json");
  text.replace(text.find("@UPDATED@"), 9, std::to_string(updated));
  return text;
}

// `layout` takes the time as an argument, so the text can be compared exactly. The second case
// fixes the smallest form: two-space indent, keys in alphabetical order, an empty list on one line
// and no final newline.
TEST(MemoryLayout, MatchesTheGoldenFileByteForByte) {
  EXPECT_EQ(layout("element", json::parse(kMessages), "P1", 1765862400), golden(1765862400));
  EXPECT_EQ(layout("basic", json::array(), "P1", 0),
            "{\n  \"domain\": \"basic\",\n  \"messages\": [],\n"
            "  \"party_id\": \"P1\",\n  \"updated\": 0\n}");
}

// The party id becomes a folder name, so separators, control characters, a lone dot and a double
// dot are refused. A single dot inside a name is accepted, as "a.b" shows.
TEST(PartyIdCheck, RefusesWhatIsNotOnePlainFolderName) {
  // The literal with \x1f is split in two because a hex escape takes every hex digit after it, and
  // the "b" would otherwise become part of the number. The last entry is U+0085, a control
  // character of two bytes in UTF-8.
  for (const std::string bad : {"", ".", "a/b", "a\\b", "a..b", "a\nb",
                                "a\x1f"
                                "b",
                                "a\x7f", "a\xc2\x85"}) {
    auto r = check_party_id(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find(bad), std::string::npos) << "the refusal names it: " << r.error();
  }
  // Chinese text, an inner dot and a leading dash are all allowed, so the check refuses particular
  // characters and forms and does not limit names to ASCII letters.
  for (const std::string good : {"P1", "案件-001", "a.b", "-x"}) EXPECT_TRUE(check_party_id(good).ok()) << good;
}

// One harness and one output batch serve the whole suite. The files stay between tests, so each
// test that writes uses party ids of its own: P1, P2, L1, or R1 onwards.
class MemoryFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The harness comes first because the batch is built on a reference to it.
    h_ = new testing::CommandHarness;
    batch_ = new testing::OutputBatch(*h_, "记忆批次");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the batch was given the harness, so it goes while the harness
    // still exists.
    delete batch_;
    delete h_;
  }

  static json subject(const std::string& domain, const std::string& pid) {
    return {{"domain", domain}, {"batch", batch_->name()}, {"partyId", pid}};
  }
  static Outcome load(const std::string& domain, const std::string& pid) {
    return h_->call("load_adjust_history", subject(domain, pid));
  }
  // The messages travel as text, not as a JSON value, which lets a test send something that does
  // not parse.
  static Outcome save(const std::string& domain, const std::string& pid, const std::string& messages) {
    json args = subject(domain, pid);
    args["messagesJson"] = messages;
    return h_->call("save_adjust_history", args);
  }
  static fs::path folder(const std::string& pid) { return batch_->output() / "files" / pid; }
  // This path and the temporary one below repeat the names the save uses. If the save changed its
  // names and these did not, the checks that a file is absent would prove nothing.
  static fs::path file(const std::string& pid, const std::string& domain) {
    return folder(pid) / ("对话记忆-" + domain + ".json");
  }
  static fs::path temporary(const std::string& pid, const std::string& domain) {
    return folder(pid) / (".对话记忆-" + domain + ".json.tmp");
  }

  inline static testing::CommandHarness* h_ = nullptr;
  inline static testing::OutputBatch* batch_ = nullptr;
};

// Follows one case from no file, through a save, to a load of what was written, and then saves a
// second domain beside it.
TEST_F(MemoryFileTest, ASaveWritesTheLayoutAndALoadReturnsIt) {
  auto never = load("element", "P1");
  ASSERT_TRUE(never.ok()) << never.error();
  // A case with no saved memory is not a failure: the answer holds an empty message list and
  // nothing else.
  EXPECT_EQ(never.value(), (json{{"messages", json::array()}}));
  EXPECT_FALSE(fs::exists(folder("P1"))) << "a load creates nothing";

  // The save stamps the file with whole seconds since the epoch. Taking the time first gives a
  // lower bound, and the 60 seconds above it leave room for a slow machine.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  auto saved = save("element", "P1", kMessages);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved.value().is_null());
  const std::string bytes = read_bytes(file("P1", "element"));
  const auto updated = json::parse(bytes)["updated"].get<std::uint64_t>();
  EXPECT_GE(updated, before);
  EXPECT_LE(updated, before + 60);
  // The time read from the file goes back into the golden text, so every other byte must match
  // while the time stays free.
  EXPECT_EQ(bytes, golden(updated));
  EXPECT_FALSE(fs::exists(temporary("P1", "element")));

  auto loaded = load("element", "P1");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // After a save, a load returns the whole stored object, with domain, party id and time, not just
  // the messages.
  EXPECT_EQ(loaded.value(), json::parse(bytes));

  // Same case, other domain: the save must leave the first domain's file exactly as it was.
  auto other = save("basic", "P1", "[]");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(json::parse(read_bytes(file("P1", "basic")))["messages"], json::array());
  EXPECT_EQ(read_bytes(file("P1", "element")), bytes) << "two domains keep two files";
}

TEST_F(MemoryFileTest, RefusedIdentifiersTouchNothingAndStartNoChild) {
  // Declared before the variable that points into it, so the setting is undone before the folder
  // is destroyed.
  ScratchDir logs;
  ScopedEnv log("STANDIN_CALL_LOG", (logs.path() / "calls.jsonl").string());
  for (const std::string bad : {"", ".", "a/b", "a\\b", "a..b", "a\nb",
                                "a\x1f"
                                "b"}) {
    // Both calls run before the loop body starts, so each bad name is tried for reading and for
    // writing even when the first result already fails.
    for (auto r : {load("basic", bad), save("basic", bad, "[]")}) {
      ASSERT_FALSE(r.ok()) << bad;
      EXPECT_NE(r.error().find("拒绝"), std::string::npos) << r.error();
    }
  }
  EXPECT_EQ(read_bytes(logs.path() / "calls.jsonl"), "");
  // Had "a/b" been used as a path, creating its parents would have left a folder "a" here.
  EXPECT_FALSE(fs::exists(batch_->output() / "files" / "a")) << "no folder made";
}

TEST_F(MemoryFileTest, AFailedSaveKeepsTheOldContentAndLeavesNoTemporaryFile) {
  // Gives the case an old content. Both failed saves below must leave exactly these bytes.
  ASSERT_TRUE(save("case", "P2", R"([{"content":"旧"}])").ok());
  const std::string old = read_bytes(file("P2", "case"));

  // Text that does not parse is refused with the parser's reason. Searching backwards from
  // position 0 matches only at the start, so this is a prefix check.
  auto bad = save("case", "P2", "[{");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("messages 非法 JSON: ", 0), 0u) << bad.error();

  // A write that fails half-way: the file-size limit cuts it off.
  const std::string big = json::array({json{{"content", std::string(256 * 1024, 'x')}}}).dump();
  {
    // The limit holds for the whole process, so the old value is kept for putting back.
    struct rlimit saved_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with an error that the save can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_limit;
    // Only the soft limit is lowered, so it can be raised again without privileges. The content is
    // 256 KiB, so the write is cut off at 64 KiB, well before its end.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto cut = save("case", "P2", big);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    ::signal(SIGXFSZ, old_handler);
    // Checked only now that the limit and the signal handler are back: a failed ASSERT returns at
    // once and would leave both changed for later tests.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().rfind("写入对话记忆失败: ", 0), 0u) << cut.error();
  }
  // The half-written content must not have reached the real file, and the temporary file must be
  // gone as well.
  EXPECT_EQ(read_bytes(file("P2", "case")), old);
  EXPECT_FALSE(fs::exists(temporary("P2", "case")));
  auto loaded = load("case", "P2");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value()["messages"], json::parse(R"([{"content":"旧"}])"));
}

// "L1" is a plain folder name and passes the name check, so the refusal has to come from where the
// folder really leads.
TEST_F(MemoryFileTest, ACaseFolderLinkingOutOfTheOutputFolderIsRefused) {
  ScratchDir elsewhere;
  // A memory file waits at the far end of the link, so a load that followed it would have
  // something to return and a save something to overwrite.
  write_bytes(elsewhere.path() / "对话记忆-basic.json", R"({"messages":["别处"]})");
  // Made here because this test may run alone, before any save has created the folder that holds
  // the link.
  fs::create_directories(batch_->output() / "files");
  fs::create_symlink(elsewhere.path(), folder("L1"));
  for (auto r : {load("basic", "L1"), save("basic", "L1", "[]")}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("路径越出批次输出目录，拒绝: ", 0), 0u) << r.error();
  }
  EXPECT_EQ(read_bytes(elsewhere.path() / "对话记忆-basic.json"), R"({"messages":["别处"]})");
}

TEST_F(MemoryFileTest, AnUnreadableOrDamagedFileIsAFailureThatTheNextSaveReplaces) {
  // `make` puts something unusable at the path of the memory file. An empty `text` means that no
  // failure can be expected.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string text;  // the failure, from its start
  };
  // The cases cover the content (not JSON, not UTF-8), the kind of entry (folder, pipe) and the
  // permissions. Opening a pipe with no writer for reading normally blocks, so that case also
  // shows that the load does not hang.
  const std::vector<Case> cases = {
      {"JSON that does not parse", [](const fs::path& f) { write_bytes(f, "{不是"); }, "解析对话记忆失败: "},
      {"bytes that are not UTF-8", [](const fs::path& f) { write_bytes(f, "{\"messages\":[\"\xff\xfe\"]}"); },
       "读取对话记忆失败: stream did not contain valid UTF-8"},
      {"a folder in its place", [](const fs::path& f) { fs::create_directories(f); },
       "读取对话记忆失败: " + os_error_text(EISDIR)},
      {"a pipe in its place, which nobody writes", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "读取对话记忆失败: 不是普通文件"},
      {"a file nobody may read",
       [](const fs::path& f) {
         write_bytes(f, "{}");
         fs::permissions(f, fs::perms::none);
       },
       ::geteuid() == 0 ? "" : "读取对话记忆失败: " + os_error_text(EACCES)},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh case folder for each entry, R1 to R5, so one unusable file cannot affect the next
    // case.
    const std::string pid = "R" + std::to_string(++n);
    fs::create_directories(folder(pid));
    c.make(file(pid, "material"));
    auto read = load("material", pid);
    if (c.text.empty()) continue;  // root reads every file
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error().rfind(c.text, 0), 0u) << c.name << ": " << read.error();
    // Only regular files go on to the repair step; the folder and the pipe stay as they are. Owner
    // access is given back first because one case took it away.
    if (fs::is_regular_file(file(pid, "material"))) {
      fs::permissions(file(pid, "material"), fs::perms::owner_read | fs::perms::owner_write);
      // A damaged file must not block the case for good: the next save replaces it and a load then
      // succeeds.
      ASSERT_TRUE(save("material", pid, "[]").ok()) << c.name;
      EXPECT_TRUE(load("material", pid).ok()) << c.name;
    }
  }
}

// A batch whose record names no output folder: nothing is read or made in
// whatever folder the app runs in.
TEST_F(MemoryFileTest, ABatchWithoutAnOutputFolderIsRefusedBeforeAnythingIsMade) {
  const fs::path store = standin_data_dir() / ".standin" / "batches.json";
  const std::string kept = read_bytes(store);
  json batches = json::parse(kept);
  // Copied from a real record, so the missing output folder is the only thing wrong with the new
  // batch.
  json record = batches["batches"][0];
  record["name"] = "无输出批次";
  record["output_dir"] = "";
  batches["batches"].push_back(record);
  write_bytes(store, batches.dump());

  ScratchDir cwd;
  const fs::path was = fs::current_path();
  // An empty output folder joined with "files" and the party id gives a relative path, such as
  // files/P9. Working from an empty folder makes anything created that way visible.
  fs::current_path(cwd.path());
  json args = {{"domain", "basic"}, {"batch", "无输出批次"}, {"partyId", "P9"}};
  // The results are only stored here. They are checked after the working folder and the batch
  // store are back, so a failed check cannot leave either changed.
  auto loaded = h_->call("load_adjust_history", args);
  args["messagesJson"] = "[]";
  auto saved = h_->call("save_adjust_history", args);
  fs::current_path(was);
  write_bytes(store, kept);

  for (const auto& r : {loaded, saved}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "批次输出目录不可用: 批次未设置输出目录");
  }
  EXPECT_TRUE(fs::is_empty(cwd.path())) << "nothing made in the working folder";
}

}  // namespace
}  // namespace wrenby::adjust_history

namespace wrenby::adjust {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The stand-in's table corrections on a processed batch: the phrase grammar,
// rules laid over the dashboard, their precedence, and the YAML round trip.
class TableCorrectionsTest : public testing::ProcessedBatchSuite<TableCorrectionsTest> {
 public:
  static constexpr const char* kBatch = "调整批次";

 protected:
  // The rules stay in the shared batch and in the global set, and would change the rows that the
  // next test reads. Each test therefore ends by clearing three domains in both places, six calls
  // in all.
  void TearDown() override {
    for (const char* domain : {"basic", "element", "case"}) {
      for (const char* batch : {kBatch, "全局"})
        EXPECT_EQ(call("clear_adjust_rules", domain, {{"batch", batch}})["ok"], true);
    }
  }
  // Adds the domain, and the suite's batch when none is given. A failed command is recorded
  // without stopping the test and gives null; a module's refusal comes back as an ordinary result
  // for the caller to check.
  static json call(const char* command, const std::string& domain, json args) {
    args["domain"] = domain;
    if (!args.contains("batch")) args["batch"] = batch_->name();
    auto r = h_->call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    return r.ok() ? r.value() : json();
  }
  // Without a party id the command gets JSON null, meaning that no case is chosen, so the message
  // itself has to name one.
  static json chat(const std::string& domain, const std::string& message, const json& party_id = nullptr) {
    return call("chat_adjust", domain, {{"message", message}, {"history", "[]"}, {"partyId", party_id}});
  }
  // The operations go out as text. The message is stored as the source of each rule, which a later
  // test reads back.
  static json apply(const std::string& domain, const json& ops, const std::string& batch = kBatch) {
    return call("apply_adjust", domain, {{"batch", batch}, {"operations", ops.dump()}, {"message", "测试"}});
  }
  // Asks for the dashboard anew on every call, so the row shows the rules in force at that moment.
  // A missing case is recorded as a failure and gives null.
  static json row(const std::string& domain, const std::string& pid) {
    auto board = h_->call("inspect_dashboard", {{"output", batch_->output().string()}});
    EXPECT_TRUE(board.ok()) << board.error();
    for (const auto& r : board.value()["tables"][domain]) {
      if (r["案件识别码"] == pid) return r;
    }
    ADD_FAILURE() << "no row of " << pid << " in " << domain;
    return json();
  }
  // A correction of one cell. A `pid` of "*" makes it apply to every case.
  static json op(const std::string& pid, const std::string& column, const std::string& value) {
    return {{"type", "改值"}, {"party_id", pid}, {"column", column}, {"old", nullptr}, {"value", value}};
  }
};

// The examples of the page's hints (TABLE_ADJUST_HINTS, GLOBAL_TABLE_ADJUST_HINT),
// written with the identifiers of this batch's cases.
TEST_F(TableCorrectionsTest, EveryHintExampleProposesOneOperationWithoutWarnings) {
  const std::string pid = batch_->party_id_of("张三");
  const std::string other = batch_->party_id_of("李四");
  // `party_id` is what the request sends, `target` the id the proposed operation must carry. They
  // differ when the message names the case or asks for all cases, which gives "*".
  struct Case {
    const char* domain;
    std::string batch;
    std::string message;
    json party_id;
    std::string column;
    std::string target;
    std::string value;
  };
  const std::string b = kBatch;
  // Most messages name the case in their text. The one with the value in corner brackets names
  // none and takes the request's case, and its brackets are not part of the value. The last has no
  // blanks and a negative number.
  const Case cases[] = {
      {"basic", b, "把 " + pid + " 的联系电话改成 13900001111", nullptr, "联系电话", pid, "13900001111"},
      {"basic", b, "把 " + other + " 的住址改成 XX省XX市XX区XX路1号", nullptr, "住址", other, "XX省XX市XX区XX路1号"},
      {"element", b, "把 " + pid + " 的逾期本金改成 12345.67", nullptr, "逾期本金", pid, "12345.67"},
      {"element", b, "把全部案件的借款日期改成 2024-01-15", nullptr, "借款日期", "*", "2024-01-15"},
      {"case", b, "把 " + pid + " 的案由改成 追偿权纠纷", nullptr, "案由", pid, "追偿权纠纷"},
      {"case", b, "把 " + pid + " 的管辖法院改成 XX省XX市XX县人民法院", nullptr, "管辖法院", pid,
       "XX省XX市XX县人民法院"},
      {"basic", "全局", "把 " + pid + " 的联系电话改成 13900001111", nullptr, "联系电话", pid, "13900001111"},
      {"element", b, "把合同利率改成「24%」", pid, "合同利率", pid, "24%"},
      {"element", b, "把" + pid + "的逾期利息改成-1", nullptr, "逾期利息", pid, "-1"},
  };
  for (const auto& c : cases) {
    json r = call("chat_adjust", c.domain,
                  {{"batch", c.batch}, {"message", c.message}, {"history", "[]"}, {"partyId", c.party_id}});
    // Fatal, because the checks below read the first operation.
    ASSERT_EQ(r["operations"].size(), 1u) << c.message << " " << r.dump();
    const json& o = r["operations"][0];
    EXPECT_EQ(o["type"], "改值");
    EXPECT_EQ(o["column"], c.column);
    EXPECT_EQ(o["party_id"], c.target);
    EXPECT_EQ(o["value"], c.value);
    EXPECT_EQ(r["warnings"], json::array()) << c.message;
    // The old value is compared with the dashboard only for a single case in this batch. A rule
    // for all cases has no one old value, and the global request is not tied to this batch's
    // table.
    if (c.target != "*" && c.batch == b) {
      EXPECT_EQ(o["old"], row(c.domain, c.target)[c.column]) << c.message;
    }
  }
  // The chat streams its lines to the console.
  EXPECT_FALSE(h_->app.payloads("atom:log").empty());
}

TEST_F(TableCorrectionsTest, OtherTextGetsTheFormsAndAnUnknownColumnAWarning) {
  // The last message has the right form but names no case, and the helper sends none either, so no
  // operation can be made from it.
  for (const std::string message : {"-改成X", "你好", "把联系电话改成1"}) {
    json r = chat("basic", message);
    EXPECT_EQ(r["operations"], json::array()) << message;
    EXPECT_NE(r["reply"].get<std::string>().find("把{案件识别码}的{列}改成{值}"), std::string::npos) << message;
  }
  // The sentence is understood here, so the answer is a warning about the column and not the list
  // of accepted forms.
  json unknown = chat("case", "把全部案件的颜色改成红");
  ASSERT_EQ(unknown["warnings"].size(), 1u);
  EXPECT_NE(unknown["warnings"][0].get<std::string>().find("未知列：颜色"), std::string::npos);
}

// The same cell is changed by a rule and by an edit of the case data. The rule is laid over the
// data, so the edit stays hidden until the rule is revoked.
TEST_F(TableCorrectionsTest, AppliedRulesShowInTheDashboardAndWinOverAPartiesEdit) {
  const std::string pid = batch_->party_id_of("王五");
  json applied = apply("basic", json::array({op(pid, "联系电话", "13911112222")}));
  EXPECT_EQ(applied["applied"], 1);
  EXPECT_EQ(applied["total_rules"], 1);
  EXPECT_EQ(row("basic", pid)["联系电话"], "13911112222");

  auto parties = h_->call("parties_get", {{"batch", batch_->name()}, {"partyId", pid}});
  ASSERT_TRUE(parties.ok()) << parties.error();
  json record = parties.value();
  // The record uses other names than the table: 电话 feeds the column 联系电话 and 地址 feeds 住址. Only the
  // first has a rule, so the second shows the edit at once.
  record["被告"][0]["电话"] = "13000000000";
  record["被告"][0]["地址"] = "编辑后的地址";
  ASSERT_TRUE(h_->call("parties_set", {{"batch", batch_->name()}, {"partyId", pid}, {"payload", record.dump()}}).ok());
  EXPECT_EQ(row("basic", pid)["联系电话"], "13911112222") << "the rule wins over the edit";
  EXPECT_EQ(row("basic", pid)["住址"], "编辑后的地址");

  json rules = call("list_adjust_rules", "basic", json::object())["rules"];
  ASSERT_EQ(rules.size(), 1u);
  // Ids have to be text, because the revoke command refuses a number.
  ASSERT_TRUE(rules[0]["id"].is_string());
  EXPECT_EQ(rules[0]["source"], "测试");
  call("revoke_adjust_rule", "basic", {{"ruleId", rules[0]["id"]}});
  // The phone edited earlier appears, not the one from before the edit: a revoke removes the layer
  // and restores no saved value.
  EXPECT_EQ(row("basic", pid)["联系电话"], "13000000000") << "a revoke brings back the case data";
}

TEST_F(TableCorrectionsTest, BatchRulesWinOverGlobalOnesAndOneCaseOverAllCases) {
  const std::string pid = batch_->party_id_of("张三");
  const std::string other = batch_->party_id_of("李四");
  // Three layers are set for one column: global for all cases, batch for all cases, and batch for
  // one case. The global rule on the second column has no rival.
  apply("case", json::array({op("*", "案由", "全局案由"), op(pid, "法院省份", "全局省")}), "全局");
  apply("case", json::array({op("*", "案由", "批次案由")}));
  apply("case", json::array({op(other, "案由", "单案案由")}));
  // Only the two rules for all cases touch this cell, and the batch one wins. The other case also
  // has a rule of its own, which beats both.
  EXPECT_EQ(row("case", pid)["案由"], "批次案由");
  EXPECT_EQ(row("case", other)["案由"], "单案案由");
  EXPECT_EQ(row("case", pid)["法院省份"], "全局省");
  // The batch holds one rule for all cases and one for this case. The new value takes the place of
  // the latter, so the count stays 2 instead of 3, and global rules are not counted.
  json again = apply("case", json::array({op(other, "案由", "再改")}));
  EXPECT_EQ(again["total_rules"], 2) << "a newer rule for the same cell replaces the older one";
}

// 诉讼标的额 is 逾期本金 + 逾期利息 as the table shows them after the rules,
// in the dashboard and in the exported workbook alike; a rule on the total
// itself wins. The complaint keeps the ledger's amounts.
TEST_F(TableCorrectionsTest, TheClaimTotalFollowsItsCorrectedParts) {
  const std::string pid = batch_->party_id_of("张三");
  ASSERT_EQ(row("element", pid)["诉讼标的额"], "35010.55") << "32150.4 + 2860.15 from the ledger";
  struct Case {
    const char* what;
    json ops;
    const char* total;
  };
  // The first three totals are 30000 + 2860.15, then 32150.4 + 1000.5 with the separator ignored
  // and two decimals kept, then 100 + 2860.15. A part that is no number leaves the total blank,
  // and a rule on the total replaces the sum.
  const Case cases[] = {
      {"the principal of this case", json::array({op(pid, "逾期本金", "30000")}), "32860.15"},
      {"the interest, with a thousands separator", json::array({op(pid, "逾期利息", "1,000.5")}), "33150.90"},
      {"the principal of every case", json::array({op("*", "逾期本金", "100")}), "2960.15"},
      {"a part that is no amount", json::array({op(pid, "逾期本金", "三万")}), ""},
      {"the total itself beside a part", json::array({op(pid, "逾期本金", "30000"), op(pid, "诉讼标的额", "40000")}),
       "40000"},
  };
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    // Rules would pile up otherwise: the principal of 30000 from the first case would still count
    // in the second, and its total would be wrong.
    call("clear_adjust_rules", "element", json::object());
    apply("element", c.ops);
    EXPECT_EQ(row("element", pid)["诉讼标的额"], c.total) << c.what;
    // Each case exports into a folder of its own, so a workbook left by an earlier case cannot be
    // read by mistake.
    const fs::path tables = dir.path() / c.what;
    auto exported = h_->call("export_tables", {{"batch", batch_->name()}, {"outDir", tables.string()}});
    ASSERT_TRUE(exported.ok()) << exported.error();
    // A workbook is a zip archive, so the sheet can be searched as plain XML. The angle brackets
    // around the number tie the match to a whole cell value.
    auto sheet = testing::zip_member(tables / "要素信息.xlsx", "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(sheet) << c.what;
    EXPECT_EQ(sheet->find(">35010.55<"), std::string::npos) << c.what;
    // With an empty total the pattern would be just "><", which occurs between any two tags and
    // would prove nothing.
    if (*c.total) {
      EXPECT_NE(sheet->find(std::string(">") + c.total + "<"), std::string::npos) << c.what;
    }
  }
  // Made again with the last rules in place.
  auto made = h_->call("run_complaint", {{"partyId", pid}, {"batch", batch_->name()}});
  ASSERT_TRUE(made.ok()) << made.error();
  json complaint = call("preview_adjust", "complaint", {{"partyId", pid}});
  // The last rules set the principal to 30000, yet the document still shows the ledger's
  // 32,150.40: table corrections do not reach its text.
  EXPECT_NE(complaint["text"].get<std::string>().find("偿还借款本金32,150.40元"), std::string::npos)
      << complaint.dump();
}

TEST_F(TableCorrectionsTest, ExportedRulesComeBackByImportInBothModes) {
  const std::string pid = batch_->party_id_of("张三");
  // Values that are easily damaged in YAML: "1.00" must not come back as a number and lose its
  // zeros, and the other holds quotes and a colon.
  apply("element", json::array({op(pid, "逾期利息", "1.00"), op("*", "合同利率", "含 \"引号\" 与: 冒号")}));
  testing::ScratchDir dir;
  const std::string file = (dir.path() / "规则.yaml").string();
  EXPECT_EQ(call("export_adjust_rules", "element", {{"path", file}})["exported"], 2);
  const json before = call("list_adjust_rules", "element", json::object())["rules"];

  // Starts the merge from nothing, so the two rules listed afterwards can only have come from the
  // file.
  call("clear_adjust_rules", "element", json::object());
  // A null mode counts as a merge. The replace that follows finds both rules already there and
  // must still end with 2, not 4.
  json merged = call("import_adjust_rules", "element", {{"path", file}, {"mode", nullptr}});
  EXPECT_EQ(merged["imported"], 2);
  EXPECT_EQ(merged["total_rules"], 2);
  json replaced = call("import_adjust_rules", "element", {{"path", file}, {"mode", "replace"}});
  EXPECT_EQ(replaced["total_rules"], 2);
  const json after = call("list_adjust_rules", "element", json::object())["rules"];
  ASSERT_EQ(after.size(), before.size());
  // Compared by position, so the order of the rules has to survive as well. The ids are not
  // compared.
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i]["value"], before[i]["value"]);
    EXPECT_EQ(after[i]["column"], before[i]["column"]);
  }
}

// The text of a refusal, whether the module answered ok false or the call failed.
std::string refusal_text(const Outcome& r) {
  // A refusal may arrive in either form, and these tests care only about its words. A result
  // without an error text gives an empty string, in which no expected word is found.
  if (!r.ok()) return r.error();
  EXPECT_EQ(r.value()["ok"], false) << r.value().dump();
  return r.value().value("error", "");
}

// A rules file is read only when it is a regular file (a FIFO there would
// hold the import for ever), and an export replaces only a regular file.
TEST_F(TableCorrectionsTest, RulesFilesThatAreNoRegularFileAreRefused) {
  // Gives the export one rule to write, which is the count checked at the end.
  apply("element", json::array({op("*", "合同利率", "4.35%")}));
  ScratchDir dir;
  const fs::path fifo = dir.path() / "规则.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_bytes(dir.path() / "别处.yaml", "keep");
  fs::create_symlink(dir.path() / "别处.yaml", dir.path() / "链接.yaml");
  fs::create_directories(dir.path() / "目录.yaml");
  // Calls the harness directly because the helper `call` records a failed command as a test
  // failure, and here one is allowed.
  auto rules = [&](const char* command, const fs::path& path) {
    return h_->call(command, {{"domain", "element"}, {"batch", batch_->name()}, {"path", path.string()}});
  };

  EXPECT_NE(refusal_text(rules("import_adjust_rules", fifo)).find("不是普通文件"), std::string::npos);
  EXPECT_NE(refusal_text(rules("export_adjust_rules", fifo)).find("不是普通文件"), std::string::npos);
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO stays";
  const std::string over_link = refusal_text(rules("export_adjust_rules", dir.path() / "链接.yaml"));
  // Either wording is accepted, as long as the refusal names the link or says that it is no
  // regular file.
  EXPECT_TRUE(over_link.find("链接") != std::string::npos || over_link.find("不是普通文件") != std::string::npos)
      << over_link;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "链接.yaml"));
  // The file behind the link must be untouched too: writing through the link would have kept the
  // link itself but changed this content.
  EXPECT_EQ(read_bytes(dir.path() / "别处.yaml"), "keep");
  EXPECT_NE(refusal_text(rules("export_adjust_rules", dir.path() / "目录.yaml")).find("目录"), std::string::npos);

  // A regular file is replaced whole, and no temporary file stays behind.
  for (int i = 0; i < 2; ++i) {
    // The first round creates the file and the second replaces an existing one, so both ways are
    // covered.
    auto exported = rules("export_adjust_rules", dir.path() / "规则.yaml");
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported.value()["exported"], 1) << exported.value().dump();
  }
  // A name that starts with a dot would be a temporary file left by one of the exports.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// Each bad request must come back as a result with `ok` false and a reason, so the page can show
// it like any other answer.
TEST_F(TableCorrectionsTest, RefusalsAreResultsThatSayWhy) {
  struct Case {
    const char* command;
    const char* domain;
    json args;
    const char* reason;
  };
  // The reasons are fragments of the full text. An id such as "../x" is refused for a table and
  // for the evidence preview alike, and the last case shows that changes to materials need a case
  // even though the operation itself is complete.
  const Case cases[] = {
      {"apply_adjust", "basic", {{"operations", "[不是"}}, "operations 不是合法 JSON"},
      {"apply_adjust", "basic", {{"operations", R"([{"type":"替换文案"}])"}}, "表格只支持「改值」操作"},
      {"apply_adjust",
       "basic",
       {{"operations", R"([{"type":"改值","party_id":"../x","column":"住址"}])"}},
       "案件识别码"},
      {"revoke_adjust_rule", "case", {{"ruleId", "999"}}, "规则不存在：999"},
      {"preview_adjust", "element", {{"partyId", "P1"}}, "没有预览"},
      {"apply_adjust", "complaint", {{"operations", R"([{"type":"改值","target":"x"}])"}}, "不支持的操作"},
      {"preview_adjust", "evidence", {{"partyId", "../x"}}, "案件识别码"},
      {"apply_adjust",
       "material",
       {{"operations", R"([{"type":"改名","target":"x","value":"y"}])"}},
       "缺少 --party-id"},
  };
  for (const auto& c : cases) {
    // The helper fails the test if the command itself fails, so this also checks that none of
    // these refusals arrives as a failed call.
    json r = call(c.command, c.domain, c.args);
    EXPECT_EQ(r["ok"], false) << c.command;
    EXPECT_NE(r.value("error", "").find(c.reason), std::string::npos) << r.dump();
  }
}

}  // namespace
}  // namespace wrenby::adjust
