// The cloud filing channel: the seven argument lists through the real
// dispatcher, the token kept out of every failure text and line, and the
// stand-in's requests against a local HTTP endpoint.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "case_data_harness.hpp"
#include "commands/filing.hpp"
#include "local_http_endpoint.hpp"
#include "python/command_line.hpp"
#include "standin_harness.hpp"

namespace wrenby::filing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_bytes;

// The children started while it lives, as the stand-in logs them.
class CallLog {
 public:
  // dir_ is declared before env_, so the directory exists when its path goes into the variable,
  // and env_ is destroyed first. Swapping the two members would read dir_ before it is
  // constructed.
  CallLog() : env_("STANDIN_CALL_LOG", (dir_.path() / "calls.jsonl").string()) {}
  std::string lines() const { return read_bytes(dir_.path() / "calls.jsonl"); }
  // Gives the newest call as parsed JSON, or a null value when no child has been logged, so
  // comparing it with an expected array fails instead of throwing.
  json last() const {
    std::string all = lines();
    if (all.empty()) return json();
    // Each call ends in a newline. Dropping the last one lets rfind find the break before the
    // final line instead of the one after it.
    all.pop_back();
    // With "a\nb\n" the text is now "a\nb", rfind gives 1 and substr(2) yields "b". With a single
    // line there is no break left, and the whole text is parsed from 0.
    return json::parse(all.substr(all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1));
  }

 private:
  // Must stay above env_, whose initializer uses this path.
  ScratchDir dir_;
  ScopedEnv env_;
};

// A port that takes connections into its backlog and never answers them.
class SilentEndpoint {
 public:
  // Listens but never calls accept. The kernel completes the handshake for clients in the backlog,
  // so a client connects and can send its request, then waits for an answer that does not come.
  // That tests the response timeout, not a failed connect.
  SilentEndpoint() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one, so parallel
    // runs do not compete for a fixed number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the buffer's size and writes the real length back, so it has to be
    // set before the call.
    socklen_t len = sizeof addr;
    // The order is fixed by short-circuit evaluation: bind, then listen, then getsockname, which
    // can report the chosen port only after bind. The first failure ends the process, since a test
    // without its port would report something misleading.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    // The kernel reports the port in network byte order, so it is converted before it goes into a
    // URL.
    port_ = ntohs(addr.sin_port);
  }
  ~SilentEndpoint() { ::close(fd_); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The service's API address, as a user types it: the server's root plus "/api".
template <class Endpoint>
std::string api_of(const Endpoint& endpoint) {
  // Needs nothing but base_url(), so it serves both the answering endpoint and SilentEndpoint. The
  // result has no trailing slash; a test that wants one adds it.
  return endpoint.base_url() + "/api";
}

// The file the saved settings end up in, token included. The path is worked out on the first call
// and kept, so every test in the process compares against the same file.
const fs::path& store() {
  static const fs::path p = testing::standin_data_dir() / ".standin" / "filing_config.json";
  return p;
}

// Each row is sent through the dispatcher, and the argument list the child logged is compared
// whole, so an extra, missing or reordered flag fails the row.
TEST(FilingCommands, TheSevenListsThroughTheDispatcher) {
  testing::CommandHarness h;
  CallLog log;
  // The leading space, the space after the colon and the trailing newline are there to be lost:
  // trimming the payload, or parsing and dumping it again, would change the logged text.
  const std::string payload = " {\"match_by\": \"\"}\n";
  struct Case {
    const char* what;
    const char* command;
    json args;
    std::vector<std::string> expected;
  };
  // The rows fix which empty values survive. Batch is kept as an empty argument for
  // config-save-batch, list-pending, upload and upload-batch, but dropped for config-get and
  // test-connection. The party id is dropped when empty for list-pending yet kept for upload. An
  // empty or null item or package id loses its flag altogether.
  const Case cases[] = {
      {"config-get, no batch", "get_filing_config", json::object(), {"config-get"}},
      {"config-get, null batch", "get_filing_config", {{"batch", nullptr}}, {"config-get"}},
      {"config-get, empty batch", "get_filing_config", {{"batch", ""}}, {"config-get"}},
      {"config-get, batch", "get_filing_config", {{"batch", "批一"}}, {"config-get", "--batch", "批一"}},
      {"config-save, payload unchanged",
       "save_filing_config",
       {{"payload", payload}},
       {"config-save", "--payload", payload}},
      {"config-save-batch, empty batch",
       "save_filing_batch_config",
       {{"batch", ""}, {"payload", payload}},
       {"config-save-batch", "--batch", "", "--payload", payload}},
      {"test-connection, empty batch", "test_filing_connection", {{"batch", ""}}, {"test-connection"}},
      {"test-connection, batch", "test_filing_connection", {{"batch", "批一"}}, {"test-connection", "--batch", "批一"}},
      {"list-pending, no case", "list_filing_pending", {{"batch", "批一"}}, {"list-pending", "--batch", "批一"}},
      {"list-pending, empty case",
       "list_filing_pending",
       {{"batch", "批一"}, {"partyId", ""}},
       {"list-pending", "--batch", "批一"}},
      {"list-pending, empty batch",
       "list_filing_pending",
       {{"batch", ""}, {"partyId", "P1"}},
       {"list-pending", "--batch", "", "--party-id", "P1"}},
      {"upload, empty case and item",
       "run_filing_upload",
       {{"batch", "批一"}, {"partyId", ""}, {"caseitemId", ""}},
       {"upload", "--batch", "批一", "--party-id", ""}},
      {"upload, null item",
       "run_filing_upload",
       {{"batch", ""}, {"partyId", "P1"}, {"caseitemId", nullptr}},
       {"upload", "--batch", "", "--party-id", "P1"}},
      {"upload, item",
       "run_filing_upload",
       {{"batch", "批一"}, {"partyId", "P1"}, {"caseitemId", "CI-7"}},
       {"upload", "--batch", "批一", "--party-id", "P1", "--caseitem-id", "CI-7"}},
      {"upload-batch, null package",
       "run_filing_upload_batch",
       {{"batch", "批一"}, {"casePackageId", nullptr}},
       {"upload-batch", "--batch", "批一"}},
      {"upload-batch, empty batch and package",
       "run_filing_upload_batch",
       {{"batch", ""}, {"casePackageId", ""}},
       {"upload-batch", "--batch", ""}},
      {"upload-batch, package",
       "run_filing_upload_batch",
       {{"batch", "批一"}, {"casePackageId", "PKG"}},
       {"upload-batch", "--batch", "批一", "--case-package-id", "PKG"}},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.args);
    // Two levels of success are kept apart: r.ok() says the child ran and answered, while the "ok"
    // inside its answer may be false, for example for a batch that does not exist. Only the first
    // is checked here.
    ASSERT_TRUE(r.ok()) << c.what << ": the module's ok false is a result, not a failure: " << r.error();
    // The log records the module name ahead of its arguments, so the expected array starts with
    // it. Spelling out json::array keeps the single text from becoming a plain string.
    json expected = json::array({"atoms.filing"});
    for (const auto& a : c.expected) expected.push_back(a);
    EXPECT_EQ(log.last(), expected) << c.what;
  }
  EXPECT_TRUE(h.app.payloads("atom:log").empty()) << "nothing is streamed";
}

TEST(FilingCommands, MissingRequiredTextIsRefusedBeforeAnyChild) {
  testing::CommandHarness h;
  CallLog log;
  // Covers three ways for required text to be missing: the key is absent, it is null, or it holds
  // a number. The last row shows that an optional batch is still type-checked: null is accepted in
  // the table of the previous test, but 1 is refused.
  const std::pair<const char*, json> cases[] = {
      {"save_filing_config", json::object()},
      {"save_filing_batch_config", {{"batch", "批一"}}},
      {"save_filing_batch_config", {{"payload", "{}"}}},
      {"list_filing_pending", {{"partyId", "P1"}}},
      {"run_filing_upload", {{"batch", "批一"}}},
      {"run_filing_upload", {{"batch", "批一"}, {"partyId", 3}}},
      {"run_filing_upload_batch", {{"batch", nullptr}}},
      {"get_filing_config", {{"batch", 1}}},
  };
  for (const auto& [command, args] : cases) {
    auto r = h.call(command, args);
    ASSERT_FALSE(r.ok()) << command << " " << args.dump();
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message may name the field freely.
    EXPECT_EQ(r.error().rfind("invalid args `", 0), 0u) << command << ": " << r.error();
  }
  // Checked once after the loop, because one log spans all the rows: a single child started by any
  // of them would leave a line.
  EXPECT_EQ(log.lines(), "");
}

// Walks the command table in registration order and checks that the seven commands stand together,
// in this order, and that each one carries a task.
TEST(FilingCommands, OneGroupAndTheUploadsEndTheBatchsCaches) {
  const std::vector<std::string> group = {"get_filing_config",      "save_filing_config",  "save_filing_batch_config",
                                          "test_filing_connection", "list_filing_pending", "run_filing_upload",
                                          "run_filing_upload_batch"};
  // Only these two may have ends_batch_run set. The comparison below works both ways, so setting
  // it on a saving or listing command fails as well.
  const std::set<std::string> writers = {"run_filing_upload", "run_filing_upload_batch"};
  std::vector<std::string> seen;
  // inside turns true at the first member and left at the first outsider after it. A member met
  // while left is true sits apart from its group, as in the sequence member, outsider, member.
  bool inside = false, left = false;
  for (const auto& c : command_table()) {
    std::string name(c.name);
    bool member = std::find(group.begin(), group.end(), name) != group.end();
    if (member) {
      EXPECT_FALSE(left) << name << " registered apart from its group";
      inside = true;
      seen.push_back(name);
      EXPECT_NE(c.task, nullptr) << name << " runs as a task";
      EXPECT_EQ(c.ends_batch_run, writers.count(name) == 1) << name;
    } else if (inside) {
      left = true;
    }
  }
  // Comparing the collected names as a list also catches a command that is absent, registered
  // twice or out of order, which the checks in the loop would let pass.
  EXPECT_EQ(seen, group);
}

// A child that fails in every way the runner knows: its failure text, the
// call log and every line name the token nowhere.
TEST(FilingCommands, TheTokenIsInNoFailureTextOfAFailingChild) {
  testing::CommandHarness h;
  // The recognisable prefix allows a second search for "Qx-", which catches a token that was cut
  // short in an error text and so no longer matches in full.
  const std::string token = "Qx-tok-90817";
  const std::string payload = json{{"base_url", "http://127.0.0.1:9"}, {"token", token}}.dump();
  CallLog log;
  for (const char* mode : {"none", "malformed", "crash"}) {
    // The three variables live for one pass of the loop, so each mode starts from the surrounding
    // environment and the later checks run without them.
    ScopedEnv target("STANDIN_TARGET", "atoms.filing");
    ScopedEnv result("STANDIN_RESULT_MODE", mode);
    ScopedEnv stderr_lines("STANDIN_STDERR_LINES", "3");
    auto r = h.call("save_filing_config", {{"payload", payload}});
    // Unlike a refusal by the module, these modes leave no usable answer, so the call itself has
    // to fail and produce the error text examined below.
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error().find(token), std::string::npos) << mode << ": " << r.error();
    EXPECT_EQ(r.error().find("Qx-"), std::string::npos) << mode << ": " << r.error();
  }
  // Built with config_save_args, the command's own argument builder, so the line examined has the
  // argument layout the real call uses.
  const std::string shown = python::shown_command_line("python3", "atoms.filing", config_save_args(payload));
  EXPECT_EQ(shown.find(token), std::string::npos) << shown;
  // Looks for the mask as well as the token's absence; otherwise a line that dropped the payload
  // altogether would pass. The payload was dumped without spaces, hence none around the colon.
  EXPECT_NE(shown.find("\"token\":\"***\""), std::string::npos) << shown;
  const std::string calls = log.lines();
  // Guards the next check: an empty log would contain no token either and prove nothing.
  EXPECT_NE(calls.find("config-save"), std::string::npos) << "the children ran";
  EXPECT_EQ(calls.find(token), std::string::npos) << calls;
  for (const auto& p : h.app.payloads("atom:log")) EXPECT_EQ(p.find(token), std::string::npos);
}

// ---------------------------------------------------------------- the stand-in

json result_of(const Outcome& r) {
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns json. After a failure the caller gets an empty object, so looking up "ok" in it yields
  // null and the caller's own check fails instead of crashing.
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : json::object();
}

// Saves settings without a batch. Keys left out of the payload keep their stored values, so a test
// that depends on a setting has to name it here.
void save_global(testing::CommandHarness& h, const json& payload) {
  auto saved = result_of(h.call("save_filing_config", {{"payload", payload.dump()}}));
  // A failed ASSERT leaves only this helper, not the calling test, which goes on with whatever
  // settings were stored before.
  ASSERT_EQ(saved["ok"], true) << saved.dump();
}

// The call log hides a payload's secrets whatever the payload is: secret
// keys at any depth, every text or number no key names (a list's elements,
// the payload itself), and a payload it cannot read as JSON, whole.
TEST(FilingStandin, TheCallLogHidesTheSecretsOfAnyPayload) {
  testing::CommandHarness h;
  CallLog log;
  // The rows place a secret under a secret key inside a list or a nested object, in JSON cut off
  // before its closing brace, in text that is not JSON, as the whole payload, in bare and nested
  // lists, in a list under an ordinary key, and as a number. Each text secret starts with "Sx-",
  // so one search finds any of them.
  const std::string payloads[] = {
      R"([{"token":"Sx-array-1"}])",
      R"({"nested":{"password":"Sx-nested-2"},"token":"Sx-top-3"})",
      R"({"token":"Sx-cut-4")",
      R"(token=Sx-plain-5)",
      R"("Sx-text-6")",
      R"(["Sx-list-7"])",
      R"([["Sx-deep-8"],{"base_url":"http://kept.example"}])",
      R"({"accounts":["Sx-under-a-plain-key-9"]})",
      R"([73509810])",
  };
  for (const auto& payload : payloads) {
    auto r = h.call("save_filing_config", {{"payload", payload}});
    // Several of these payloads are no valid settings, but the module's refusal still counts as a
    // completed call. A failure here would mean the child gave no answer.
    ASSERT_TRUE(r.ok()) << payload << ": " << r.error();
  }
  const std::string calls = log.lines();
  // One line per payload proves each call was logged. Without the count, a logger that skipped
  // payloads it could not handle would pass the searches below.
  EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')), std::size(payloads)) << calls;
  EXPECT_EQ(calls.find("Sx-"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("73509810"), std::string::npos) << calls;
  // The counterpart to the searches above: hiding everything would satisfy them, but an address
  // under its own key must remain readable in the log.
  EXPECT_NE(calls.find("http://kept.example"), std::string::npos) << "a value under a plain key stays: " << calls;
}

TEST(FilingStandin, PayloadsAndAddressesItRefuses) {
  testing::CommandHarness h;
  struct Case {
    const char* what;
    const char* command;
    json args;
    const char* error;
  };
  // Each row breaks one rule: the syntax, the top-level type, a value's type, the address's scheme
  // or host, the token's characters, the match field, or the batch. The last row's payload is a
  // list, which is wrong too, yet the answer has to speak of the batch.
  const Case cases[] = {
      {"not JSON", "save_filing_config", {{"payload", "base_url=x"}}, "设置不是有效的 JSON"},
      {"an array", "save_filing_config", {{"payload", "[1]"}}, "设置须为 JSON 对象"},
      {"a text", "save_filing_config", {{"payload", "\"x\""}}, "设置须为 JSON 对象"},
      {"a number token", "save_filing_config", {{"payload", "{\"token\": 5}"}}, "设置项 token 须为文本"},
      {"a file address",
       "save_filing_config",
       {{"payload", "{\"base_url\": \"file:///etc/passwd\"}"}},
       "云服务地址须以 http:// 或 https:// 开头：file:///etc/passwd"},
      {"an ftp address",
       "save_filing_config",
       {{"payload", "{\"base_url\": \"ftp://127.0.0.1/\"}"}},
       "云服务地址须以 http:// 或 https:// 开头：ftp://127.0.0.1/"},
      {"no host",
       "save_filing_config",
       {{"payload", "{\"base_url\": \"http:///x\"}"}},
       "云服务地址须以 http:// 或 https:// 开头：http:///x"},
      {"a token a header cannot carry",
       "save_filing_config",
       {{"payload", "{\"token\": \"ab 秘cd\"}"}},
       "凭证（token）只能包含可见的 ASCII 字符"},
      {"a match field of no option", "save_filing_config", {{"payload", "{\"match_by\": \"姓名\"}"}}, "匹配字段须为"},
      {"a batch that does not exist", "save_filing_batch_config", {{"batch", "无此批次"}, {"payload", "[]"}}, "批次"},
  };
  for (const auto& c : cases) {
    auto r = result_of(h.call(c.command, c.args));
    EXPECT_EQ(r["ok"], false) << c.what;
    // A substring is enough, so rows may give just the stable start of a message. An answer
    // without "error" reads as empty text, in which no expected message is found, and the row
    // fails.
    EXPECT_NE(r.value("error", "").find(c.error), std::string::npos) << c.what << ": " << r.dump();
  }
}

TEST(FilingStandin, AConnectionTestSendsTheTokenAndCountsTheItems) {
  testing::CommandHarness h;
  testing::LocalHttpEndpoint service(200, R"({"caseitems":[{"id":"CI-1"},{"id":"CI-2"},{"id":"CI-3"}]})");
  const std::string token = "Ab-conn-Secret-yz";
  // The address is saved with a trailing slash and the package id holds a space. The request path
  // below must still have a single slash after "/api" and carry the space as %20.
  save_global(h, {{"base_url", api_of(service) + "/"},
                  {"token", token},
                  {"match_by", "案件识别码"},
                  {"case_package_id", "PKG 1"}});
  auto tested = result_of(h.call("test_filing_connection", json::object()));
  ASSERT_EQ(tested["ok"], true) << tested.dump();
  EXPECT_EQ(tested["caseitem_count"], 3);
  auto seen = service.requests();
  // Fatal, since the next lines index the first request. It also shows that a connection test
  // makes one request and no more.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/case-packages/PKG%201/caseitems");
  EXPECT_EQ(seen[0].headers["x-filing-token"], token);

  // Read back masked; a payload without a token leaves it stored.
  save_global(h, {{"base_url", api_of(service)}, {"match_by", "客户号"}});
  auto read = result_of(h.call("get_filing_config", json::object()));
  // The token was left out of the second save, so this also proves it stayed stored. The mask
  // keeps the first two and last two characters.
  EXPECT_EQ(read["token_masked"], "Ab****yz") << read.dump();
  EXPECT_EQ(read["base_url"], api_of(service));
  EXPECT_EQ(read["match_by"], "客户号");
  // Also left out of the second save, so it too must come through unchanged.
  EXPECT_EQ(read["case_package_id"], "PKG 1");
  // No batch was named in the request, so the answer must not carry the batch's own package key,
  // not even as null.
  EXPECT_FALSE(read.contains("batch_case_package_id"));
  EXPECT_EQ(read.dump().find("Secret"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(store().c_str(), &st), 0);
  // The token is stored here in readable form, so the file may be open to its owner alone. The
  // mask 0777 strips the file-type bits from st_mode before the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Eight characters is the shortest token that shows its ends. Seven or two give six stars and
  // nothing else, since showing four characters of so short a token would give most of it away.
  // The number of stars does not follow the token's length.
  const std::pair<std::string, std::string> masks[] = {
      {"1234567", "******"}, {"ab", "******"}, {"12345678", "12****78"}};
  for (const auto& [stored, shown] : masks) {
    save_global(h, {{"token", stored}});
    EXPECT_EQ(result_of(h.call("get_filing_config", json::object()))["token_masked"], shown) << stored;
  }
}

TEST(FilingStandin, ASilentOrClosedServiceFailsWithAClearError) {
  testing::CommandHarness h;
  // 300 ms keeps the test short and is the figure expected in the message, written there as 0.3
  // seconds.
  ScopedEnv timeout("STANDIN_FILING_TIMEOUT_MS", "300");
  SilentEndpoint silent;
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::LocalHttpEndpoint::closed_port());
  // The first address accepts the connection and stays silent, so the error names the method and
  // full URL that got no answer. The second refuses the connection, so the error names only the
  // address, followed by a colon and a cause this test leaves open.
  const std::pair<std::string, std::string> cases[] = {
      {api_of(silent), "云服务 0.3 秒内无响应：GET " + api_of(silent) + "/case-packages/P/caseitems"},
      {closed, "无法连接云服务 " + closed + "："},
  };
  for (const auto& [url, error] : cases) {
    save_global(h, {{"base_url", url}, {"token", "tok-ABCDEFGH"}, {"case_package_id", "P"}});
    auto tested = result_of(h.call("test_filing_connection", json::object()));
    EXPECT_EQ(tested["ok"], false) << url;
    // A prefix test, because the text after the colon in the second row comes from the system and
    // may vary.
    EXPECT_EQ(tested.value("error", "").rfind(error, 0), 0u) << tested.dump();
    EXPECT_EQ(tested.dump().find("ABCDEFGH"), std::string::npos);
  }
}

TEST(FilingStandin, AnUploadSendsEachFileButThoseFlaggedNotToUpload) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端"));
  // The folder's name is the party id passed to the upload, and the index inside it lists what to
  // send.
  const fs::path folder = batch.output() / "files" / "P1";
  fs::create_directories(folder);
  write_bytes(folder / "借款合同.pdf", "contract-bytes");
  write_bytes(folder / "身份证.pdf", "id-bytes");
  write_bytes(folder / "流水.pdf", "kept-back");
  write_bytes(folder / "index.json", json{{"案件识别码", "P1"},
                                          {"材料",
                                           {{{"文件", "借款合同.pdf"}},
                                            {{"文件", "身份证.pdf"}},
                                            {{"文件", "流水.pdf"}, {"不上传", true}},
                                            {{"文件", "不在.pdf"}}}},
                                          {"不上传文件", {"流水.pdf"}}}
                                         .dump());
  // The first item belongs to another case, so taking whichever item comes first would fail. The
  // matching id holds a space, which the upload path has to encode.
  testing::LocalHttpEndpoint service(
      200, R"({"caseitems":[{"id":"CI-0","case_code":"P0"},{"id":"CI 9","case_code":"P1"}]})");
  const std::string token = "Tk-upload-Hid-0042";
  CallLog log;
  save_global(
      h, {{"base_url", api_of(service)}, {"token", token}, {"match_by", "案件识别码"}, {"case_package_id", "GLOBAL"}});
  // The batch's own package id has spaces around it and must be read back trimmed. The global one
  // is saved too, so the test can tell which of the two the upload uses.
  auto own = result_of(
      h.call("save_filing_batch_config", {{"batch", batch.name()}, {"payload", R"({"case_package_id":" B-1 "})"}}));
  ASSERT_EQ(own["ok"], true) << own.dump();
  auto read = result_of(h.call("get_filing_config", {{"batch", batch.name()}}));
  EXPECT_EQ(read["batch_case_package_id"], "B-1");
  EXPECT_EQ(read["global_case_package_id"], "GLOBAL");

  auto up =
      result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}, {"caseitemId", nullptr}}));
  ASSERT_EQ(up["ok"], true) << up.dump();
  EXPECT_EQ(up["party_id"], "P1");
  // Of four listed names, two are sent. The flagged file and the absent one are skipped, and
  // neither counts as failed.
  EXPECT_EQ(up["uploaded"], 2);
  EXPECT_EQ(up["failed"], 0);
  auto seen = service.requests();
  // One request to list the items, then one for each of the two files sent.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/api/case-packages/B-1/caseitems") << "the batch's own package";
  std::vector<std::pair<std::string, std::string>> files;
  // Starts at 1 because request 0 is the listing, a GET without a file.
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].headers["x-filing-token"], token);
    files.emplace_back(seen[i].path, seen[i].body);
  }
  // The file name travels in the query as percent-encoded UTF-8 and the body is the file's bytes
  // with nothing wrapped around them. The order is that of the index.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/api/caseitems/CI%209/files?name=%E5%80%9F%E6%AC%BE%E5%90%88%E5%90%8C.pdf", "contract-bytes"},
      {"/api/caseitems/CI%209/files?name=%E8%BA%AB%E4%BB%BD%E8%AF%81.pdf", "id-bytes"}};
  EXPECT_EQ(files, expected);

  const fs::path audit = up.value("log_path", "");
  EXPECT_EQ(audit.parent_path(), batch.output() / "log");
  const std::string lines = read_bytes(audit);
  EXPECT_NE(lines.find("\"status\":\"skipped\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("流水.pdf"), std::string::npos) << lines;
  // Matched as one run of text, so the order of the keys and the absence of spaces in an audit
  // line are part of what is checked.
  EXPECT_NE(lines.find(R"("file":"不在.pdf","status":"skipped","reason":"文件不存在")"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << "one line per listed name: " << lines;

  // A case with no matching item fails as a result, with its audit log.
  write_bytes(folder / "index.json", json{{"案件识别码", "P7"}, {"材料", json::array()}}.dump());
  // The folder is still P1 while its index now says P7. The answer's party_id follows the folder,
  // whereas the error names P7, the value used for matching.
  auto unmatched = result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}}));
  EXPECT_EQ(unmatched["ok"], false);
  EXPECT_EQ(unmatched["party_id"], "P1");
  EXPECT_EQ(unmatched.value("error", ""), "云端未找到匹配的 caseitem（案件识别码：P7）") << unmatched.dump();
  EXPECT_TRUE(fs::exists(unmatched.value("log_path", ""))) << unmatched.dump();

  // The token is in its store and nowhere else the children wrote.
  EXPECT_NE(read_bytes(store()).find(token), std::string::npos);
  EXPECT_EQ(log.lines().find(token), std::string::npos) << log.lines();
  // Searches every regular file under both roots except the store itself. The check just above
  // that the store does hold the token shows that a plain byte search would find it if it had
  // leaked.
  for (const fs::path& root : {testing::standin_data_dir(), batch.output()}) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() || e.path() == store()) continue;
      EXPECT_EQ(read_bytes(e.path()).find(token), std::string::npos) << e.path();
    }
  }
}

// A case goes into the first item whose field for `match_by` equals the
// case's value and that has an id to send to; a case without a value
// matches no item.
TEST(FilingStandin, ACaseGoesIntoTheFirstMatchingItemWithAnId) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端匹配"));
  const fs::path folder = batch.output() / "files" / "P1";
  fs::create_directories(folder);
  write_bytes(folder / "借款合同.pdf", "contract-bytes");
  struct Case {
    const char* what;
    const char* match_by;
    json index;  // without its materials
    json items;
    const char* sent_to;  // the upload's path, or "" when the case fails
    const char* error;
  };
  // The rows pin the pairing of settings and fields: case_code is compared with the case
  // identifier, customer_no with that same identifier, and contract_no with the number inside the
  // loan section. Customer 1001 must not match 100, and the numeric id 8 becomes text in the path.
  // A contract number of one blank counts as no value, so it matches neither the empty nor the
  // blank item.
  const Case cases[] = {
      {"items without an id are passed over",
       "案件识别码",
       {{"案件识别码", "P1"}},
       {{{"id", ""}, {"case_code", "P1"}},
        {{"case_code", "P1"}},
        {{"id", nullptr}, {"case_code", "P1"}},
        {{"id", "CI-2"}, {"case_code", "P1"}},
        {{"id", "CI-3"}, {"case_code", "P1"}}},
       "/api/caseitems/CI-2/files",
       ""},
      {"an item's number matches the case's text",
       "客户号",
       {{"案件识别码", "1001"}},
       {{{"id", 7}, {"customer_no", 100}}, {{"id", 8}, {"customer_no", 1001}}},
       "/api/caseitems/8/files",
       ""},
      {"the contract number, not the case identifier",
       "合同编号",
       {{"案件识别码", "P1"}, {"借款", {{"合同编号", "HT-9"}}}},
       {{{"id", "CI-P"}, {"contract_no", "P1"}}, {{"id", "CI-H"}, {"contract_no", "HT-9"}}},
       "/api/caseitems/CI-H/files",
       ""},
      {"no value matches no item, not even an empty one",
       "合同编号",
       {{"案件识别码", "P1"}, {"借款", {{"合同编号", " "}}}},
       {{{"id", "CI-E"}, {"contract_no", ""}}, {{"id", "CI-S"}, {"contract_no", " "}}},
       "",
       "云端未找到匹配的 caseitem（合同编号：空）"},
      {"a value no item holds",
       "案件识别码",
       {{"案件识别码", "P9"}},
       {{{"id", "CI-1"}, {"case_code", "P1"}}},
       "",
       "云端未找到匹配的 caseitem（案件识别码：P9）"},
  };
  for (const auto& c : cases) {
    json index = c.index;
    // Added here so the rows show only what decides the match. One material per case makes a
    // successful run exactly two requests.
    index["材料"] = {{{"文件", "借款合同.pdf"}}};
    write_bytes(folder / "index.json", index.dump());
    // A fresh endpoint for each row keeps its recorded requests apart. Its port may differ from
    // the last one, so the settings are saved again after it starts.
    testing::LocalHttpEndpoint service(200, json{{"caseitems", c.items}}.dump(), 0);
    save_global(h, {{"base_url", api_of(service)},
                    {"token", "tok-ABCDEFGH"},
                    {"match_by", c.match_by},
                    {"case_package_id", "PKG"}});
    auto up = result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}}));
    auto seen = service.requests();
    // Tests the first character: an empty path marks a row in which the case must fail.
    if (*c.sent_to) {
      ASSERT_EQ(up["ok"], true) << c.what << ": " << up.dump();
      ASSERT_EQ(seen.size(), 2u) << c.what;
      // Cuts the query off, because the encoded file name is the same in each row and only the
      // item id in the path matters.
      EXPECT_EQ(seen[1].path.substr(0, seen[1].path.find('?')), c.sent_to) << c.what;
    } else {
      EXPECT_EQ(up["ok"], false) << c.what;
      EXPECT_EQ(up.value("error", ""), c.error) << c.what;
      // The one request is the listing, without which no match could be tried.
      EXPECT_EQ(seen.size(), 1u) << c.what << ": nothing is sent";
    }
  }
}

// A material named in the index is outside input: one that leads out of the
// case folder, by ".." or by a link, is counted failed and never sent.
TEST(FilingStandin, AnUploadSendsNothingFromOutsideTheCaseFolder) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端越界"));
  const fs::path folder = batch.output() / "files" / "P1";
  fs::create_directories(folder);
  write_bytes(folder / "借款合同.pdf", "contract-bytes");
  // Lies in the batch's output folder, two levels above the case folder, which is where "../../"
  // from the case folder leads.
  write_bytes(batch.output() / "别案.pdf", "not-this-case");
  fs::create_symlink(batch.output() / "别案.pdf", folder / "链接.pdf");
  write_bytes(folder / "index.json",
              json{{"案件识别码", "P1"},
                   {"材料", {{{"文件", "借款合同.pdf"}}, {{"文件", "../../别案.pdf"}}, {{"文件", "链接.pdf"}}}}}
                  .dump());
  testing::LocalHttpEndpoint service(200, R"({"caseitems":[{"id":"CI-1","case_code":"P1"}]})");
  save_global(h, {{"base_url", api_of(service)},
                  {"token", "tok-ABCDEFGH"},
                  {"match_by", "案件识别码"},
                  {"case_package_id", "PKG"}});
  auto up = result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}}));
  // Refused materials do not fail the case: the answer stays ok and reports them in its failed
  // count.
  ASSERT_EQ(up["ok"], true) << up.dump();
  EXPECT_EQ(up["uploaded"], 1);
  EXPECT_EQ(up["failed"], 2);
  for (const auto& seen : service.requests()) EXPECT_EQ(seen.body.find("not-this-case"), std::string::npos);
  const std::string lines = read_bytes(up.value("log_path", ""));
  // Both messages quote the name as the index gives it, not the place it resolves to, so a
  // maintainer can find the entry again.
  EXPECT_NE(lines.find("路径越出案件目录，拒绝: ../../别案.pdf"), std::string::npos) << lines;
  EXPECT_NE(lines.find("路径越出案件目录，拒绝: 链接.pdf"), std::string::npos) << lines;
}

// Every name the index lists gets one line in the audit log: sent, held
// back, missing, or refused with its reason; nothing it may not send is
// read or sent, and a FIFO among them holds nothing up. A link that stays
// in the folder and a file in a subfolder are sent like any other.
TEST(FilingStandin, AnUploadLogsEveryListedFileAndSendsNoneItMayNot) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端清单"));
  const fs::path folder = batch.output() / "files" / "P1";
  fs::create_directories(folder / "子目录");
  write_bytes(folder / "借款合同.pdf", "contract-bytes");
  write_bytes(folder / "子目录" / "附件.pdf", "attachment-bytes");
  write_bytes(batch.output() / "别案.pdf", "not-this-case");
  fs::create_symlink(batch.output() / "别案.pdf", folder / "链接.pdf");
  // A relative target is resolved from the link's own folder, so this one stays inside the case
  // and is sent, unlike the link above it.
  fs::create_symlink("借款合同.pdf", folder / "内链.pdf");
  fs::create_symlink("子目录", folder / "目录链");
  // The two broken links must be told apart: this one points inside the folder and is skipped as
  // missing, while the next points outside and is refused although nothing exists there.
  fs::create_symlink("没有.pdf", folder / "断链.pdf");
  fs::create_symlink("../../别处.pdf", folder / "断链外.pdf");
  // Opening a FIFO for reading blocks until a writer appears, and none does here. The child has to
  // look at the file's type before it opens it, or the upload would hang.
  ASSERT_EQ(::mkfifo((folder / "管道.pdf").c_str(), 0600), 0);
  // The explicit length 7 keeps the NUL byte inside the name; without it the text would end after
  // "a". The 5 is a number on purpose. The last entry's ".." comes back into the folder, so it is
  // the link at its end that leads out.
  const json listed = {"借款合同.pdf",
                       "../../别案.pdf",
                       "链接.pdf",
                       std::string("a\0b.pdf", 7),
                       5,
                       "子目录",
                       "管道.pdf",
                       "/etc/hostname",
                       "不在.pdf",
                       "内链.pdf",
                       "目录链",
                       "断链.pdf",
                       "断链外.pdf",
                       "子目录/附件.pdf",
                       "子目录/../链接.pdf"};
  json materials = json::array();
  for (const auto& name : listed) materials.push_back({{"文件", name}});
  write_bytes(folder / "index.json", json{{"案件识别码", "P1"}, {"材料", materials}}.dump());
  testing::LocalHttpEndpoint service(200, R"({"caseitems":[{"id":"CI-1","case_code":"P1"}]})");
  save_global(h, {{"base_url", api_of(service)},
                  {"token", "tok-ABCDEFGH"},
                  {"match_by", "案件识别码"},
                  {"case_package_id", "PKG"}});
  auto up = result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}}));
  ASSERT_EQ(up["ok"], true) << up.dump();
  // The fifteen names split into 3 sent, 10 refused and 2 skipped as missing. Skipped names appear
  // in neither count.
  EXPECT_EQ(up["uploaded"], 3);
  EXPECT_EQ(up["failed"], 10) << "every name it refused counts as failed";
  std::vector<std::string> bodies;
  for (const auto& seen : service.requests()) bodies.push_back(seen.body);
  // The empty body is the listing's GET. The contract's bytes appear twice, once for the file and
  // once for the link to it.
  const std::vector<std::string> sent = {"", "contract-bytes", "contract-bytes", "attachment-bytes"};
  EXPECT_EQ(bodies, sent) << "the listing and the three files, in the index's order";

  std::vector<json> lines;
  std::istringstream in(read_bytes(up.value("log_path", "")));
  // Each line has to be JSON by itself; parse throws on a broken one. A NUL or newline from a file
  // name must therefore be escaped in the log.
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), listed.size()) << "one line per listed name";
  struct Expected {
    std::string file;
    const char* status;
    const char* why;  // in "error" or "reason"
  };
  const Expected expected[] = {
      {"../../别案.pdf", "failed", "路径越出案件目录，拒绝: ../../别案.pdf"},
      {"链接.pdf", "failed", "路径越出案件目录，拒绝: 链接.pdf"},
      {std::string("a\0b.pdf", 7), "failed", "文件名不能包含控制字符（换行、制表符等）"},
      {"5", "failed", "文件名不是文本，拒绝: 5"},
      {"子目录", "failed", "不是普通文件，拒绝: 子目录"},
      {"管道.pdf", "failed", "不是普通文件，拒绝: 管道.pdf"},
      {"/etc/hostname", "failed", "路径越出案件目录，拒绝: /etc/hostname"},
      {"不在.pdf", "skipped", "文件不存在"},
      {"借款合同.pdf", "uploaded", ""},
      {"内链.pdf", "uploaded", ""},
      {"目录链", "failed", "不是普通文件，拒绝: 目录链"},
      {"断链.pdf", "skipped", "文件不存在"},
      {"断链外.pdf", "failed", "路径越出案件目录，拒绝: 断链外.pdf"},
      {"子目录/附件.pdf", "uploaded", ""},
      {"子目录/../链接.pdf", "failed", "路径越出案件目录，拒绝: 子目录/../链接.pdf"},
  };
  // Looks lines up by name, which works because no name is listed twice. The number 5 is expected
  // as the text "5", since reading "file" as text would throw on a number.
  for (const auto& e : expected) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const json& l) { return l.value("file", "") == e.file; });
    ASSERT_NE(it, lines.end()) << "no line for " << json(e.file).dump();
    EXPECT_EQ((*it)["status"], e.status) << e.file;
    // Takes "error" when the line has one, otherwise "reason". For the uploaded rows the expected
    // text is empty and found in anything, so those rows check the status only.
    const std::string why = it->value("error", it->value("reason", ""));
    EXPECT_NE(why.find(e.why), std::string::npos) << e.file << ": " << it->dump();
  }
}

// The uploads of a run share one connection while the service keeps it; a
// service that closes it after a few requests gets a new one, and every
// file still goes exactly once.
TEST(FilingStandin, AnUploadKeepsOneConnectionWhileTheServiceAllowsIt) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端连接"));
  const fs::path folder = batch.output() / "files" / "P1";
  json materials = json::array();
  std::vector<std::string> expected = {"/api/case-packages/PKG/caseitems"};
  // The files and the index are written once and reused by each case below, so a repeated upload
  // is expected to send all five again.
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "材料" + std::to_string(i) + ".pdf";
    write_bytes(folder / name, "bytes-" + std::to_string(i));
    materials.push_back({{"文件", name}});
    expected.push_back("/api/caseitems/CI-1/files?name=%E6%9D%90%E6%96%99" + std::to_string(i) + ".pdf");
  }
  write_bytes(folder / "index.json", json{{"案件识别码", "P1"}, {"材料", materials}}.dump());
  struct Case {
    const char* what;
    std::size_t per_connection;
    std::size_t connections;
  };
  // Each run makes six requests, one listing and five files. Without a limit they fit one
  // connection; two per connection need 6 / 2 = 3; one per connection needs 6.
  const Case cases[] = {
      {"kept as long as the client likes", 0, 1},
      {"closed without a word after two requests", 2, 3},
      {"closed after every answer, as it says", 1, 6},
  };
  for (const auto& c : cases) {
    testing::LocalHttpEndpoint service(200, R"({"caseitems":[{"id":"CI-1","case_code":"P1"}]})", c.per_connection);
    save_global(h, {{"base_url", api_of(service)},
                    {"token", "tok-ABCDEFGH"},
                    {"match_by", "案件识别码"},
                    {"case_package_id", "PKG"}});
    auto up = result_of(h.call("run_filing_upload", {{"batch", batch.name()}, {"partyId", "P1"}}));
    ASSERT_EQ(up["ok"], true) << c.what << ": " << up.dump();
    EXPECT_EQ(up["uploaded"], 5) << c.what;
    std::vector<std::string> paths;
    for (const auto& r : service.requests()) paths.push_back(r.path);
    // Comparing the full list in order shows that a file caught by a closed connection is neither
    // lost nor sent a second time after reconnecting.
    EXPECT_EQ(paths, expected) << c.what;
    EXPECT_EQ(service.connections(), c.connections) << c.what;
  }
}

// The whole batch into its package, each case matched by its contract
// number: a case without an item fails, the others succeed.
TEST(FilingStandin, ABatchUploadCountsItsCasesAndFiles) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, testing::per_test_name("云端批量"));
  batch.process();
  json items = json::array();
  std::size_t expected_files = 0, cases = 0;
  std::string unmatched;
  // The order of a directory walk is unspecified, so the case left unmatched is whichever comes
  // first. The test records its name instead of assuming one.
  for (const auto& entry : fs::directory_iterator(batch.output() / "files")) {
    json index = json::parse(read_bytes(entry.path() / "index.json"));
    ++cases;
    if (unmatched.empty()) {
      unmatched = entry.path().filename().string();
      continue;
    }
    // The id uses the running count, which already includes the unmatched case, so the first item
    // here is CI-2. Leaving the unmatched contract number out of the items is what makes that case
    // fail.
    items.push_back({{"id", "CI-" + std::to_string(cases)}, {"contract_no", index["借款"]["合同编号"]}});
    ASSERT_GE(index["材料"].size(), 1u) << entry.path();
    index["材料"][0]["不上传"] = true;  // one file of every matched case held back
    write_bytes(entry.path() / "index.json", index.dump());
    // One less than the list's length, for the material just held back. With three cases of four
    // materials, two are matched and 2 * 3 = 6 files are expected.
    expected_files += index["材料"].size() - 1;
  }
  // With fewer than two cases there would be no matched one, and the success counts below would
  // say nothing.
  ASSERT_GE(cases, 2u);
  testing::LocalHttpEndpoint service(200, json{{"caseitems", items}}.dump());
  save_global(h, {{"base_url", api_of(service)},
                  {"token", "batch-token-77"},
                  {"match_by", "合同编号"},
                  {"case_package_id", "PKG-A"}});
  // A null package leaves the choice to the saved settings, so the listing must go to PKG-A.
  auto up = result_of(h.call("run_filing_upload_batch", {{"batch", batch.name()}, {"casePackageId", nullptr}}));
  ASSERT_EQ(up["ok"], true) << up.dump();
  EXPECT_EQ(up["total"], cases) << up.dump();
  EXPECT_EQ(up["success"], cases - 1) << up.dump();
  EXPECT_EQ(up["failed"], 1) << up.dump();
  // Counts cases, not files: each matched case has a file held back, and the figure still has to
  // be 0.
  EXPECT_EQ(up["skipped"], 0) << up.dump();
  EXPECT_EQ(up["uploaded_files"], expected_files) << up.dump();
  // The items are listed once for the whole batch, not once per case; in the example of six files
  // that makes seven requests.
  EXPECT_EQ(service.requests().size(), 1 + expected_files) << "one listing, then the files";
  EXPECT_EQ(service.requests()[0].path, "/api/case-packages/PKG-A/caseitems");
  const std::string lines = read_bytes(up.value("log_path", ""));
  // The folder's name serves as the party id here. Matching it together with the status ties the
  // failure to the case that was left out, not merely to some case.
  EXPECT_NE(lines.find("\"party_id\":\"" + unmatched + "\",\"status\":\"case-failed\""), std::string::npos) << lines;
  EXPECT_EQ(lines.find("batch-token-77"), std::string::npos);
}

}  // namespace
}  // namespace wrenby::filing
