// The command boundary: argument decoding by kind with the exact texts, the
// table's own names, and exactly one reply for every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "lib/args.hpp"
#include "lib/call_message.hpp"
#include "lib/dispatcher.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

using nlohmann::json;
using wrenby::Args;
using wrenby::Command;
using wrenby::decode_call;
using wrenby::DecodedCall;
using wrenby::Dispatcher;
using wrenby::Failure;
using wrenby::Outcome;
using wrenby::Services;

namespace {

// Decodes one argument of the given kind and answers what it got.
json decode_one(const std::string& kind, const json& object) {
  // The command is fixed as "probe" and the key as "k", which is what lets `kMissing` and
  // `mismatch` spell the expected texts for the whole table.
  Args a("probe", object);
  json got;
  // A kind that matches none of these branches leaves `got` null, so a misspelt kind in a table
  // fails its comparison instead of passing unnoticed.
  if (kind == "text") got = a.text("k");
  if (kind == "text?") got = a.opt_text("k") ? json(*a.opt_text("k")) : json("<none>");
  if (kind == "flag") got = a.flag("k");
  if (kind == "flag?") got = a.opt_flag("k") ? json(*a.opt_flag("k")) : json("<none>");
  if (kind == "count") got = a.count("k");
  if (kind == "count?") got = a.opt_count("k") ? json(*a.opt_count("k")) : json("<none>");
  if (kind == "int?") got = a.opt_int("k") ? json(*a.opt_int("k")) : json("<none>");
  if (kind == "list") got = a.text_list("k");
  // The readers return something even after a refusal, so the failure has to be looked at last and
  // replaces whatever `got` holds.
  if (!a.ok()) return json{{"error", a.failure().text}};
  return got;
}

const std::string kMissing = "invalid args `k` for command `probe`: command probe missing required key k";
std::string mismatch(const std::string& rest) { return "invalid args `k` for command `probe`: " + rest; }

}  // namespace

// Each row decodes one payload and compares the whole result, so a refusal must match to the
// character. An expected value written as a pair in double braces becomes a JSON object, while
// `{"a", "b"}` becomes an array.
TEST(Args, DecodingByKind) {
  struct Case {
    std::string kind;
    json object;
    json expected;  // a value, or {"error": text}
  };
  // Counts run from 0 to 18446744073709551615, the largest 64-bit unsigned value. -1 is an integer
  // out of range and gives "invalid value", whereas 2.5 and even 2.0 are floating point and give
  // "invalid type". Null counts as absent for the optional kinds but is a type error for the
  // required ones.
  const std::vector<Case> cases = {
      {"text", {{"k", "v"}}, "v"},
      {"text", {{"k", ""}}, ""},
      {"text", json::object(), {{"error", kMissing}}},
      {"text", {{"k", nullptr}}, {{"error", mismatch("invalid type: null, expected a string")}}},
      {"text", {{"k", 5}}, {{"error", mismatch("invalid type: integer `5`, expected a string")}}},
      {"text?", json::object(), "<none>"},
      {"text?", {{"k", nullptr}}, "<none>"},
      {"text?", {{"k", ""}}, ""},
      {"text?", {{"k", true}}, {{"error", mismatch("invalid type: boolean `true`, expected a string")}}},
      {"flag", {{"k", false}}, false},
      {"flag", {{"k", nullptr}}, {{"error", mismatch("invalid type: null, expected a boolean")}}},
      {"flag", json::object(), {{"error", kMissing}}},
      {"flag?", json::object(), "<none>"},
      {"flag?", {{"k", "yes"}}, {{"error", mismatch("invalid type: string \"yes\", expected a boolean")}}},
      {"count", {{"k", 0}}, 0},
      {"count", {{"k", 18446744073709551615ull}}, 18446744073709551615ull},
      {"count", json::object(), {{"error", kMissing}}},
      {"count", {{"k", -1}}, {{"error", mismatch("invalid value: integer `-1`, expected u64")}}},
      {"count", {{"k", 2.5}}, {{"error", mismatch("invalid type: floating point `2.5`, expected u64")}}},
      {"count?", {{"k", nullptr}}, "<none>"},
      {"count?", {{"k", 2.0}}, {{"error", mismatch("invalid type: floating point `2.0`, expected u64")}}},
      {"int?", {{"k", -7}}, -7},
      {"int?", {{"k", 1.5}}, {{"error", mismatch("invalid type: floating point `1.5`, expected i64")}}},
      {"list", {{"k", {"a", "b"}}}, {"a", "b"}},
      {"list", {{"k", json::array()}}, json::array()},
      {"list", {{"k", {"a", 1}}}, {{"error", mismatch("invalid type: integer `1`, expected a string")}}},
      {"list", {{"k", "a"}}, {{"error", mismatch("invalid type: string \"a\", expected a sequence")}}},
      // A payload that is not an object has no keys at all.
      {"text", json::array({"k"}), {{"error", kMissing}}},
      {"text?", "k", "<none>"},
  };
  for (const auto& c : cases) {
    // The JSON library compares integers by value whether signed or unsigned, so a decoded count
    // of 0 equals the plain `0` in the table.
    EXPECT_EQ(decode_one(c.kind, c.object), c.expected) << c.kind << " " << c.object.dump();
  }
}

// A NUL would cut the path or argument the text becomes after every check has
// passed, so no kind of text may carry one.
TEST(Args, ATextHoldingANulIsRefusedNamingItsKey) {
  // The length is passed explicitly because building from the literal alone would stop at the NUL
  // and leave just "a".
  const std::string nul("a\0b", 3);
  const std::string refused =
      "invalid args `k` for command `probe`: invalid value: a string holding a NUL character, expected a string "
      "without NUL";
  struct Case {
    std::string kind;
    json object;
    json expected;
  };
  // The NUL stands in the middle, alone, and at the end: "/etc/shadow" is 11 bytes, so a length of
  // 12 takes in the NUL after it. A list also reports the position of the bad element, counted
  // from 0, hence index 1 for the second one.
  const std::vector<Case> cases = {
      {"text", {{"k", nul}}, {{"error", refused}}},
      {"text", {{"k", std::string(1, '\0')}}, {{"error", refused}}},
      {"text", {{"k", std::string("/etc/shadow\0", 12)}}, {{"error", refused}}},
      {"text?", {{"k", nul}}, {{"error", refused}}},
      {"list",
       {{"k", {"fine", nul}}},
       {{"error",
         "invalid args `k` for command `probe`: invalid value: a string holding a NUL character at index 1, expected "
         "a string without NUL"}}},
      // Escaped in JSON text inside a text it is data, not a NUL of the text.
      {"text", {{"k", R"(["a\u0000"])"}}, R"(["a\u0000"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_one(c.kind, c.object), c.expected) << c.kind << " " << c.object.dump();
  }
}

// All three reads fail here: two keys are missing and the third holds a number. The first failure
// is kept and the later ones do not replace it, so the order of the reader calls decides which key
// the user hears about, not the order or content of the payload.
TEST(Args, FirstBadKeyInTableOrderIsNamed) {
  const json object{{"taizhangPath", 3}};
  Args a("create_batch", object);
  a.text("name");
  a.text("casesDir");
  a.text("taizhangPath");
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().text,
            "invalid args `name` for command `create_batch`: command create_batch missing required key name");
}

namespace {

// The bodies below cover the ways a command can end: a value, a returned `Failure` and a thrown
// exception, either directly or inside a coroutine.
Outcome echo_sync(Services&, const json& a) { return a; }
Outcome throws_sync(Services&, const json&) { throw std::runtime_error("kaputt"); }
// The arguments are taken by value, so they live in the coroutine's own frame and stay valid if it
// is resumed after the caller's copy is gone.
asio::awaitable<Outcome> echo_task(Services&, json a) { co_return a; }
asio::awaitable<Outcome> fails_task(Services&, json) { co_return Failure{"任务失败: x"}; }
// The unreachable `co_return` is what makes this a coroutine. Without it the throw would happen
// during the plain call, before there was anything to await, and the test would exercise a
// different path.
asio::awaitable<Outcome> throws_task(Services&, json) {
  throw std::runtime_error("task kaputt");
  co_return json(nullptr);
}

// A small table separate from the real one, with both kinds of command, so the dispatcher's rules
// are tested without the application's commands.
const Command kTable[] = {
    wrenby::main_thread("echo_sync", echo_sync), wrenby::main_thread("throws_sync", throws_sync),
    wrenby::task("echo_task", echo_task),        wrenby::task("fails_task", fails_task),
    wrenby::task("throws_task", throws_task),
};

// Members are built in the order declared and destroyed in reverse. `services` needs `app` and
// `stops`, and `dispatcher` needs `services` and the runtime's executor, so reordering them would
// hand out objects that are not built yet.
struct Harness {
  wrenby::testing::FakeApp app;
  wrenby::python::StopControls stops;
  Services services{app, stops};
  wrenby::testing::TestRuntime runtime;
  Dispatcher dispatcher{services, runtime.io().get_executor(), kTable};

  // Dispatches and collects every reply until the first one arrives (and a
  // little after, so a second reply would be seen).
  std::vector<Outcome> call(const std::string& name, json args) {
    // The vector, mutex and once flag are shared with the callback, so a reply that arrives after
    // `call` has returned still writes to live memory.
    auto replies = std::make_shared<std::vector<Outcome>>();
    auto mutex = std::make_shared<std::mutex>();
    // Captured by reference, unlike the rest. The once flag makes sure it is touched for the first
    // reply alone; setting a promise twice would throw and hide the very duplicate this harness is
    // meant to count.
    std::promise<void> first;
    auto done = first.get_future();
    auto once = std::make_shared<std::once_flag>();
    dispatcher.dispatch(name, std::move(args), [=, &first](Outcome o) {
      std::lock_guard lock(*mutex);
      replies->push_back(std::move(o));
      std::call_once(*once, [&] { first.set_value(); });
    });
    done.wait();
    // Let any stray second reply land before counting.
    runtime.block_on([]() -> asio::awaitable<int> { co_return 0; }());
    // The callback sets the promise while holding this mutex, so taking it here also waits until
    // that callback is done with `first`, which is about to be destroyed.
    std::lock_guard lock(*mutex);
    return *replies;
  }
};

}  // namespace

TEST(Dispatcher, ExactlyOneReplyOnEveryPath) {
  struct Case {
    std::string name;
    json args;
    bool ok;
    json expected;  // the value, or the failure text
  };
  // Names are looked up exactly: a capital letter or a trailing space makes a different name. The
  // last text has two spaces before "not found" because the first belongs to the name that was
  // asked for.
  const std::vector<Case> cases = {
      {"echo_sync", {{"x", 1}}, true, {{"x", 1}}},
      {"throws_sync", json::object(), false, "kaputt"},
      {"echo_task", {{"y", "z"}}, true, {{"y", "z"}}},
      {"fails_task", json::object(), false, "任务失败: x"},
      {"throws_task", json::object(), false, "task kaputt"},
      {"Echo_sync", json::object(), false, "Command Echo_sync not found"},
      {"echo_sync ", json::object(), false, "Command echo_sync  not found"},
  };
  // One harness serves all rows, so the calls after `throws_sync` also show that an exception in a
  // body leaves the dispatcher working.
  Harness h;
  for (const auto& c : cases) {
    auto replies = h.call(c.name, c.args);
    // This must stop the test, since the lines below index the first reply. Zero and two replies
    // are both failures.
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0].ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(replies[0].value(), c.expected) << c.name;
    } else {
      EXPECT_EQ(replies[0].error(), c.expected.get<std::string>()) << c.name;
    }
  }
}

TEST(Dispatcher, MainThreadBodyRepliesBeforeDispatchReturns) {
  Harness h;
  bool replied = false;
  // Nothing waits here and the flag is a plain bool: the check holds because the reply is made
  // inside `dispatch`. Posting such a body to the executor instead would break it.
  h.dispatcher.dispatch("echo_sync", json::object(), [&](Outcome) { replied = true; });
  EXPECT_TRUE(replied);
}

TEST(CommandTable, NamesAreUniqueAndWellFormed) {
  std::set<std::string_view> seen;
  for (const auto& c : wrenby::command_table()) {
    // `insert` reports false for a name already in the set, which is how a duplicate shows up.
    EXPECT_TRUE(seen.insert(c.name).second) << "twice: " << c.name;
    EXPECT_GE(c.name.size(), 7u) << c.name;
    EXPECT_LE(c.name.size(), 27u) << c.name;
    // Compares two truth values, so exactly one of the bodies must be set: a command with both or
    // with neither fails.
    EXPECT_NE(c.sync == nullptr, c.task == nullptr) << c.name;
    // Lowercase ASCII letters and underscores pass; digits, capitals, hyphens and spaces do not.
    for (char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << c.name;
  }
}

// Through the real table, a command of each group and each kind of text it
// takes: a NUL anywhere is refused before the body runs, so the file that
// the cut text would name is left alone and no child starts.
TEST(CommandTable, ANulInAnyTextArgumentIsRefusedBeforeTheBody) {
  std::string victim_template = (std::filesystem::temp_directory_path() / "wrenby-victim-XXXXXX").string();
  // `mkstemp` replaces the six X characters in place and creates the file, so it needs a writable
  // buffer, and the string holds the real path afterwards.
  int fd = ::mkstemp(victim_template.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "keep", 4), 4);
  ::close(fd);
  const std::string victim = victim_template;
  // Read as a C string this is exactly the victim's path, so a body that let it through would
  // reach an existing file.
  const std::string cut = victim + std::string(1, '\0');
  const std::string nul("x\0zz", 4);
  // The four characters take 12 bytes in UTF-8, so 14 bytes hold them, the NUL and one z. Cut at
  // the NUL, it would be a plausible batch name.
  const std::string batch_cut("示例批次\0zz", 14);

  struct Case {
    std::string command;
    json args;
    std::string key;
  };
  // Each row carries a single text with a NUL, the one under `key`, and the other texts are plain,
  // so the refusal has one key it can name.
  const std::vector<Case> cases = {
      {"pause_pipeline", {{"output", cut}}, "output"},
      {"resume_pipeline", {{"output", cut}}, "output"},
      {"run_pipeline", {{"batch", "b"}, {"onlyFolder", nul}}, "onlyFolder"},
      {"run_pipeline", {{"foldersJson", std::string("[]\0", 3)}}, "foldersJson"},
      {"pipeline_run_record", {{"batch", batch_cut}}, "batch"},
      {"run_onboard", {{"casesDir", "/c"}, {"taizhang", "/t"}, {"name", "n"}, {"batchName", nul}}, "batchName"},
      {"read_onboard_report", {{"path", cut}}, "path"},
      {"console_append", {{"batch", "b"}, {"linesJson", std::string("[]\0", 3)}}, "linesJson"},
      {"console_tail", {{"batch", batch_cut}, {"limit", 1}}, "batch"},
      {"console_clear", {{"batch", batch_cut}}, "batch"},
      {"create_batch", {{"name", "n"}, {"casesDir", "/c"}, {"taizhangPath", "/t"}, {"columnMap", nul}}, "columnMap"},
      {"update_batch", {{"batch", "b"}, {"name", nul}}, "name"},
      {"delete_batch", {{"batch", batch_cut}, {"withRules", false}, {"withOutput", true}}, "batch"},
      {"batch_confirm_item", {{"batch", "b"}, {"itemId", "i"}, {"choice", nul}}, "choice"},
      {"account_send_code", {{"phone", nul}}, "phone"},
      {"account_login", {{"phone", "1"}, {"code", "2"}, {"consentPolicyVersion", nul}}, "consentPolicyVersion"},
      {"read_index", {{"partyId", "p"}, {"output", cut}}, "output"},
      {"read_checks", {{"partyId", nul}, {"output", "/tmp"}}, "partyId"},
      {"read_jurisdiction", {{"partyId", "p"}, {"output", cut}}, "output"},
      {"read_storyline", {{"partyId", "x"}, {"output", "/etc/shadow" + std::string(1, '\0')}}, "output"},
  };
  wrenby::testing::FakeApp app;
  wrenby::python::StopControls stops;
  Services services{app, stops};
  wrenby::testing::TestRuntime runtime;
  Dispatcher dispatcher{services, runtime.io().get_executor(), wrenby::command_table()};
  for (const auto& c : cases) {
    std::promise<Outcome> reply;
    auto got = reply.get_future();
    dispatcher.dispatch(c.command, c.args, [&reply](Outcome o) { reply.set_value(std::move(o)); });
    // The wait is bounded, so a command that does not reply fails with its name instead of hanging
    // the run.
    ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.command;
    Outcome o = got.get();
    ASSERT_FALSE(o.ok()) << c.command << " " << c.key;
    EXPECT_EQ(o.error(), "invalid args `" + c.key + "` for command `" + c.command +
                             "`: invalid value: a string holding a NUL character, expected a string without NUL");
  }
  EXPECT_TRUE(app.events().empty()) << "a child was started";
  // Several rows pass the victim's path with a NUL behind it. Truncating, rewriting or deleting
  // the file in any of them would change what is read back here.
  std::ifstream in(victim, std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
  std::filesystem::remove(victim);
}

// The page's message text: a call the bridge can answer under its id, or a
// text it cannot read at all, whose refusal the bridge script answers.
TEST(CallMessage, ReadsTheCallOrSaysWhyNot) {
  // Two levels of refusal are told apart. Text that does not parse is unreadable and has a null
  // id, even where an id came before the bad part. Text that parses but is no valid call stays
  // readable and keeps its id if it has one, so `{"id":7}` can be answered under 7.
  struct Case {
    const char* what;
    std::string text;
    bool readable;
    json id;
    std::string cmd;    // empty: refused
    std::string error;  // a part of the refusal
  };
  // 50,000 nested arrays go far beyond the 512 levels allowed, deep enough that the limit has to
  // stop the parser early.
  std::string deep = "{\"id\":3,\"cmd\":\"x\",\"args\":{\"k\":";
  deep += std::string(50'000, '[') + std::string(50'000, ']') + "}}";
  // 2e508 is valid JSON grammar but exceeds the largest double, about 1.8e308. "[1]" parses and so
  // is readable, yet offers no id, which leaves it null.
  const std::vector<Case> cases = {
      {"a call", R"({"id":1,"cmd":"read_index","args":{"partyId":"p"}})", true, 1, "read_index", ""},
      {"no args", R"({"id":"e2e-1","cmd":"stop_pipeline"})", true, "e2e-1", "stop_pipeline", ""},
      {"lone surrogate, id first", R"({"id":2,"cmd":"read_storyline","args":{"partyId":"\ud800"}})", false, nullptr, "",
       "无效的调用: "},
      {"lone surrogate, id last", R"({"cmd":"read_storyline","args":{"partyId":"\udc00x"},"id":2})", false, nullptr, "",
       "surrogate"},
      {"nested far too deep", deep, false, nullptr, "", "nesting deeper than 512 levels"},
      {"a number too large", R"({"id":4,"cmd":"x","args":{"k":2e508}})", false, nullptr, "", "number overflow"},
      {"no object", "[1]", true, nullptr, "", "无效的调用"},
      {"no command", R"({"id":7})", true, 7, "", "无效的调用"},
      {"a command that is no text", R"({"id":8,"cmd":5})", true, 8, "", "无效的调用"},
  };
  for (const auto& c : cases) {
    DecodedCall d = decode_call(c.text);
    EXPECT_EQ(d.readable, c.readable) << c.what;
    EXPECT_EQ(d.id, c.id) << c.what;
    if (c.cmd.empty()) {
      ASSERT_FALSE(d.call.ok()) << c.what;
      // Matched as a part of the text, so a row can pin down the reason without fixing the wording
      // around it.
      EXPECT_NE(d.call.error().find(c.error), std::string::npos) << c.what << ": " << d.call.error();
    } else {
      ASSERT_TRUE(d.call.ok()) << c.what << ": " << d.call.error();
      EXPECT_EQ(d.call.value().cmd, c.cmd) << c.what;
      EXPECT_EQ(d.call.value().id, c.id) << c.what;
      // Holds for the row without "args" too: a missing payload is turned into an object, not left
      // null.
      EXPECT_TRUE(d.call.value().args.is_object()) << c.what;
    }
  }
}
