// Model settings: the command lines, saved endpoints listed back without
// their keys, the stored key kept when a save leaves it empty, a connection
// test against an endpoint of the test's own, and keys kept out of every
// answer, shown command line and failure text.
#include "commands/models.hpp"
#include "local_http_endpoint.hpp"
#include "python/command_line.hpp"
#include "standin_harness.hpp"

namespace wrenby::models {
namespace {

using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::LocalHttpEndpoint;
using testing::ScopedEnv;

// The tests use this one text for every key they store, so searching a reply, a command line or an
// error for it tells whether a key got out.
const std::string kKey = "sk-test-7f3a9c";

// The model id is derived from the name, so a request body can be traced to its entry: entry("开放",
// ...) gives "m-开放". The name also stands inside the record and must equal the entry's key in the
// models object, or the save is refused.
json entry(const std::string& name, const std::string& url, const std::string& key,
           const std::string& protocol = "openai") {
  return {{"name", name}, {"url", url},          {"model", "m-" + name},
          {"key", key},   {"enabled", true},     {"capabilities", {"text"}},
          {"note", ""},   {"protocol", protocol}};
}

// nlohmann/json turns a brace list made up of pairs that begin with a string into an object, so
// {{"a", entry(...)}} becomes an object keyed by "a". The routes default to empty, so a test of
// one entry's fields raises no routing error beside it.
json payload(json models, json routing = {{"default", ""}, {"vision", ""}, {"text", ""}}) {
  return {{"models", std::move(models)}, {"routing", std::move(routing)}};
}

// Walks objects and arrays to any depth. A member called "key" counts even when its value is
// empty, because a listing must leave the member out altogether. Numbers, booleans and null fall
// through to false.
bool mentions_a_key(const json& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "key" || mentions_a_key(it.value())) return true;
    }
  } else if (v.is_array()) {
    for (const auto& item : v) {
      if (mentions_a_key(item)) return true;
    }
  } else if (v.is_string()) {
    // A substring search, so a key quoted inside a longer error message is found too.
    return v.get<std::string>().find(kKey) != std::string::npos;
  }
  return false;
}

TEST(ModelArgs, PayloadAndNamePassUnchanged) {
  // The text does not parse as JSON, yet it must reach the argument list unchanged. A payload that
  // cannot be parsed is refused later, in the save's reply.
  EXPECT_EQ(save_args("{不是 JSON"), (ArgList{"save", "--payload", "{不是 JSON"}));
  EXPECT_EQ(test_args("本地 qwen"), (ArgList{"test", "--name", "本地 qwen"}));
}

TEST(ModelArgs, TheShownCommandLineMasksTheKeys) {
  const std::string text = payload({{"a", entry("a", "http://x", kKey)}}).dump();
  const std::string line = python::shown_command_line("python3", "atoms.modelcfg", save_args(text));
  EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  // dump() without an indent writes no spaces, so the masked member reads exactly "key":"***". The
  // line still shows that a key was given, only not which one.
  EXPECT_NE(line.find("\"key\":\"***\""), std::string::npos) << line;
}

// Replies carry two verdicts. Outcome::ok() says whether the command gave an answer at all, and
// value()["ok"] is the answer's own yes or no, so a refused save is an ok Outcome that holds
// ok=false.
class ModelsTest : public ::testing::Test {
 protected:
  // The command takes the configuration as JSON text in a single string argument, not as nested
  // JSON, hence the dump().
  Outcome save(const json& p) { return h_.call("save_models", {{"payload", p.dump()}}); }
  Outcome test(const std::string& name) { return h_.call("test_model", {{"name", name}}); }

  CommandHarness h_;
};

TEST_F(ModelsTest, SavedModelsAreListedWithoutKeysAndAnEmptyKeyKeepsTheStoredOne) {
  auto saved = save(payload({{"云端", entry("云端", "https://api.example.com/v1", kKey)},
                             {"本地", entry("本地", "http://127.0.0.1:11434", "", "anthropic")}},
                            {{"default", "云端"}, {"vision", "本地"}, {"text", ""}}));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value()["ok"], true) << saved.value().dump();

  auto listed = h_.call("list_models");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_FALSE(mentions_a_key(listed.value())) << listed.value().dump();
  // Comparing with a whole entry, less its key, also fails when the listing drops, changes or adds
  // some other field.
  json expected = entry("云端", "https://api.example.com/v1", "");
  expected.erase("key");
  EXPECT_EQ(listed.value()["models"]["云端"], expected);
  EXPECT_EQ(listed.value()["models"]["本地"]["protocol"], "anthropic");
  EXPECT_EQ(listed.value()["routing"], (json{{"default", "云端"}, {"vision", "本地"}, {"text", ""}}));

  // The dialog sends back what it listed, keys empty: the stored key stays.
  LocalHttpEndpoint endpoint(200, R"({"choices":[]})");
  // Only the URL changes, to an endpoint that records what it receives. The routes go back to
  // empty because 本地 is left out here, and a route to an absent model is a ground for refusal, as
  // the next test shows for default.
  auto again = save(payload({{"云端", entry("云端", endpoint.base_url(), "")}}));
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_EQ(again.value()["ok"], true) << again.value().dump();
  auto tested = test("云端");
  ASSERT_TRUE(tested.ok()) << tested.error();
  EXPECT_EQ(tested.value()["ok"], true) << tested.value().dump();
  ASSERT_EQ(endpoint.requests().size(), 1u);
  // No listing shows a key, so the request that reaches the endpoint is the evidence that the
  // empty key in the second save left the stored one in place.
  EXPECT_EQ(endpoint.requests()[0].headers["authorization"], "Bearer " + kKey);

  auto relisted = h_.call("list_models");
  ASSERT_TRUE(relisted.ok());
  EXPECT_FALSE(relisted.value()["models"].contains("本地")) << "an entry left out of the payload is removed";
}

TEST_F(ModelsTest, ARefusedSaveNamesItsErrorsAndKeepsTheStoredConfiguration) {
  // A good configuration goes in first, so that the last listing has something to compare the
  // refused saves against.
  ASSERT_EQ(save(payload({{"甲", entry("甲", "http://127.0.0.1:1", kKey)}}, {{"default", "甲"}})).value()["ok"], true);
  // Each payload breaks a single rule, since the reply's errors are compared with a list of
  // exactly one message. The last one is an array, which has neither of the two objects.
  const std::pair<json, std::string> cases[] = {
      {payload({{"甲", entry("甲", "http://127.0.0.1:1", "")}}, {{"default", "乙"}}),
       "路由 default 指向不存在的模型「乙」"},
      {payload({{"甲", entry("甲", "", "")}}), "「甲」缺少 URL"},
      {payload({{"甲", entry("甲", "ftp://x", "")}}), "「甲」的 URL 须以 http:// 或 https:// 开头"},
      {payload({{"甲", entry("乙", "http://x", "")}}), "「甲」的 name 与其键名不一致"},
      {payload({{"甲", entry("甲", "http://x", "", "grpc")}}), "「甲」的接口协议须为 openai 或 anthropic"},
      {json::array(), "配置须为对象，包含 models 与 routing 两个对象"},
  };
  for (const auto& [p, error] : cases) {
    auto r = save(p);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["ok"], false) << p.dump();
    EXPECT_EQ(r.value()["errors"], json::array({error})) << p.dump();
  }
  // The text stops before its closing braces, so parsing fails after the key has already been
  // read. The error must not quote the input around the fault.
  auto bad_json = h_.call("save_models", {{"payload", "{\"models\": {\"k\": \"" + kKey + "\""}});
  ASSERT_TRUE(bad_json.ok()) << bad_json.error();
  EXPECT_EQ(bad_json.value()["ok"], false);
  EXPECT_FALSE(mentions_a_key(bad_json.value())) << bad_json.value().dump();
  auto listed = h_.call("list_models");
  // Any of these saves, had it been stored, would have changed this route: the first to 乙, the
  // later entries to an empty one.
  EXPECT_EQ(listed.value()["routing"]["default"], "甲") << "nothing of the refused saves was stored";
}

// A stored number that standard JSON cannot carry (1e400 reads as infinity)
// makes the file count as damaged: every answer is standard JSON that names
// the number, and a save never writes over the file.
TEST_F(ModelsTest, AStoredNumberBeyondJsonIsRefusedByNameAndTheFileKept) {
  const std::filesystem::path file = testing::standin_data_dir() / ".standin" / "models.json";
  // Remembers the file as it was, with nullopt for no file, so that the end can put the bytes back
  // or remove what the test wrote.
  const std::optional<std::string> before =
      std::filesystem::exists(file) ? std::optional(testing::read_bytes(file)) : std::nullopt;
  // A 401-digit integer is valid JSON syntax but far above the largest double, about 1.8e308. The
  // expected message gives only the leading digits and the count of 401.
  const std::string digits = "1" + std::string(400, '0');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"models":{"甲":{"name":"甲","url":1e400}},"routing":{}})", "数值超出范围: 1e400"},
      {R"({"models":{},"routing":{"default":-1e400}})", "数值超出范围: -1e400"},
      {R"({"models":{"甲":{"note":NaN}},"routing":{}})", "不是标准 JSON 的数值: NaN"},
      {R"({"models":{"甲":{"note":Infinity}},"routing":{}})", "不是标准 JSON 的数值: Infinity"},
      {R"({"models":{"甲":{"enabled":)" + digits + "}},\"routing\":{}}",
       "数值超出范围: 10000000000000000000…（401 位）"},
  };
  for (const auto& [stored, why] : cases) {
    testing::write_bytes(file, stored);
    // The save brings a valid payload, so its refusal can come only from the damaged file. It has
    // to give the same answer as the listing.
    for (auto reply : {h_.call("list_models"), save(payload({{"乙", entry("乙", "http://127.0.0.1:1", kKey)}}))}) {
      ASSERT_TRUE(reply.ok()) << stored << ": " << reply.error();
      // Comparing the whole reply rules out further members, such as a partly read model list.
      EXPECT_EQ(reply.value(), (json{{"ok", false}, {"error", "读取 models.json 失败: " + why}})) << stored;
    }
    EXPECT_EQ(testing::read_bytes(file), stored);
  }
  if (before) {
    testing::write_bytes(file, *before);
  } else {
    std::filesystem::remove(file);
  }
}

TEST_F(ModelsTest, TestCallsTheStoredEndpointOnceByItsProtocol) {
  // The reply has neither choices nor content, and both tests still succeed: status 200 with this
  // small body is enough.
  LocalHttpEndpoint endpoint(200, R"({"id":"x"})");
  ASSERT_EQ(save(payload({{"开放", entry("开放", endpoint.base_url() + "/v1", kKey)},
                          {"人择", entry("人择", endpoint.base_url(), kKey, "anthropic")}}))
                .value()["ok"],
            true);

  auto openai = test("开放");
  ASSERT_TRUE(openai.ok()) << openai.error();
  EXPECT_EQ(openai.value()["ok"], true) << openai.value().dump();
  EXPECT_TRUE(openai.value()["latency_s"].is_number());
  auto anthropic = test("人择");
  ASSERT_TRUE(anthropic.ok()) << anthropic.error();
  EXPECT_EQ(anthropic.value()["ok"], true) << anthropic.value().dump();

  auto requests = endpoint.requests();
  // One request per test, recorded in call order: index 0 is 开放 and index 1 is 人择.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  // An openai URL already holds its version part, so base + "/v1" gains "/chat/completions". The
  // anthropic URL is the bare base and gains "/v1/messages".
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].headers["authorization"], "Bearer " + kKey);
  EXPECT_EQ(json::parse(requests[0].body)["model"], "m-开放");
  EXPECT_EQ(requests[1].path, "/v1/messages");
  EXPECT_EQ(requests[1].headers["x-api-key"], kKey);
  // The anthropic protocol carries the key in x-api-key alone. count() checks for absence without
  // adding an entry, which operator[] on a map would do.
  EXPECT_EQ(requests[1].headers.count("authorization"), 0u);
  EXPECT_FALSE(requests[1].headers["anthropic-version"].empty());
  EXPECT_EQ(json::parse(requests[1].body)["model"], "m-人择");
}

TEST_F(ModelsTest, FailedTestsSayWhyWithoutTheKey) {
  // The endpoint echoes the key in its own message, as a real service may. That message is worth
  // showing, so only the key within it becomes ***.
  LocalHttpEndpoint refusing(401, R"({"error":{"message":"Incorrect API key provided: )" + kKey + R"("}})");
  const int closed = LocalHttpEndpoint::closed_port();
  ASSERT_EQ(save(payload({{"拒绝", entry("拒绝", refusing.base_url(), kKey)},
                          {"不通", entry("不通", "http://127.0.0.1:" + std::to_string(closed), kKey)}}))
                .value()["ok"],
            true);
  const std::pair<std::string, std::string> cases[] = {
      {"拒绝", "HTTP 401: Incorrect API key provided: ***"},
      {"不通", "连接失败: 连接被拒绝"},
      {"没有", "模型不存在：没有（先保存再测试）"},
  };
  for (const auto& [name, error] : cases) {
    auto r = test(name);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["ok"], false) << name;
    EXPECT_EQ(r.value()["error"], error) << name;
    // A latency belongs to a successful test only; its absence keeps a failure from being shown
    // with a timing.
    EXPECT_FALSE(r.value().contains("latency_s"));
  }
}

TEST_F(ModelsTest, RunnerFailuresCarryNoKey) {
  const std::string text = payload({{"甲", entry("甲", "http://x", kKey)}}).dump();
  ScopedEnv target("STANDIN_TARGET", "atoms.modelcfg");
  ScopedEnv stderr_lines("STANDIN_STDERR_LINES", "3");
  // In all three modes the command itself fails, so the text under test is the runner's error and
  // not a reply from the module. The payload, key included, was among the child's arguments, which
  // such an error might quote.
  for (const char* mode : {"none", "malformed", "crash"}) {
    ScopedEnv m("STANDIN_RESULT_MODE", mode);
    ScopedEnv exit_code("STANDIN_EXIT", "1");
    auto r = h_.call("save_models", {{"payload", text}});
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error().find(kKey), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace wrenby::models
