// The account commands: their command lines and the stand-in's results passed
// through unchanged.
#include "commands/account.hpp"
#include "standin_harness.hpp"

namespace wrenby::account {
namespace {

using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::read_bytes;
using testing::write_bytes;
namespace fs = std::filesystem;

// An absent consent version and an empty one give the same command line. Only a non-empty value
// adds the flag, and it comes after the phone and the code.
TEST(AccountArgs, LoginAddsTheConsentVersionOnlyWhenItIsNonEmpty) {
  struct Case {
    std::optional<std::string> consent;
    ArgList expected;
  };
  const Case cases[] = {
      {std::nullopt, {"login", "--phone", "13800000000", "--code", "123456"}},
      {"", {"login", "--phone", "13800000000", "--code", "123456"}},
      {"2024.1", {"login", "--phone", "13800000000", "--code", "123456", "--consent-policy-version", "2024.1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(login_args("13800000000", "123456", c.consent), c.expected);
  // An empty phone still goes out as its own argument, so the builder drops nothing and leaves the
  // refusal to the module.
  EXPECT_EQ(send_code_args(""), (ArgList{"send-code", "--phone", ""}));
}

// ---------------------------------------------------------------- through the stand-in

fs::path state_file(const char* name) { return testing::standin_data_dir() / ".standin" / name; }

// The SMS code the simulated service last "delivered" to `phone`.
std::string delivered_code(const std::string& phone) {
  // The outbox holds one JSON object per line. The loop runs to the end without a break, so a
  // later message to the same phone replaces an earlier one; with no match the result is an empty
  // string.
  std::istringstream in(read_bytes(state_file("sms_outbox.jsonl")));
  std::string code;
  for (std::string line; std::getline(in, line);) {
    auto v = json::parse(line);
    if (v["phone"] == phone) code = v["code"].get<std::string>();
  }
  return code;
}

// Replaces the whole service file, so a key left out of `service` is gone afterwards, not kept
// from an earlier call.
void steer(const json& service) { write_bytes(state_file("account_service.json"), service.dump()); }

// The steps build on each other: the login needs the code from the first send, the status needs
// the login, and the last status needs the logout.
TEST(AccountCommands, LoginFlowPassesFlagsAndResultsThrough) {
  CommandHarness h;
  const std::string phone = "13912345678";

  auto sent = h.call("account_send_code", {{"phone", phone}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value()["ok"], true);
  EXPECT_EQ(sent.value()["retry_after"], 60);
  const std::string code = delivered_code(phone);
  // Fatal, because the login steps below cannot mean anything without a delivered code.
  ASSERT_EQ(code.size(), 6u);

  // A refusal by the service is a result, not a failed command.
  auto again = h.call("account_send_code", {{"phone", phone}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["ok"], false);
  EXPECT_EQ(again.value()["code"], "TOO_FREQUENT");
  EXPECT_GT(again.value()["retry_after"].get<int>(), 0);

  // The guess must differ from the real code. It is six zeros unless that happens to be the code,
  // in which case it is six ones.
  auto wrong = h.call("account_login", {{"phone", phone}, {"code", "000000" == code ? "111111" : "000000"}});
  ASSERT_TRUE(wrong.ok()) << wrong.error();
  EXPECT_EQ(wrong.value()["ok"], false);
  EXPECT_EQ(wrong.value()["error"], "验证码错误");

  auto login = h.call("account_login", {{"phone", phone}, {"code", code}, {"consentPolicyVersion", "2024-11-01"}});
  ASSERT_TRUE(login.ok()) << login.error();
  // The id is copied from the answer into the expected value, so its value is left open, while an
  // extra or missing key elsewhere in the object still fails the comparison.
  EXPECT_EQ(login.value(),
            (json{{"ok", true}, {"user", {{"phone_masked", "139****5678"}, {"id", login.value()["user"]["id"]}}}}));
  // The consent version reached the module as its own flag.
  auto state = json::parse(read_bytes(state_file("account.json")));
  // The command takes the key as `consentPolicyVersion`; the stored session shows it arrived under
  // the module's own spelling.
  EXPECT_EQ(state["session"]["consent_policy_version"], "2024-11-01");

  auto status = h.call("account_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value()["logged_in"], true);
  EXPECT_EQ(status.value()["user"]["phone_masked"], "139****5678");

  auto beat = h.call("account_refresh_snapshot");
  ASSERT_TRUE(beat.ok()) << beat.error();
  EXPECT_EQ(beat.value()["ok"], true);

  auto reported = h.call("account_report");
  ASSERT_TRUE(reported.ok()) << reported.error();
  EXPECT_EQ(reported.value()["ok"], true);
  // The search is on raw text, so it expects compact JSON with no space after the colon. The
  // report must be made before the logout for the flag to be true.
  EXPECT_NE(read_bytes(state_file("reports.jsonl")).find("\"logged_in\":true"), std::string::npos);

  auto out = h.call("account_logout");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out.value(), json({{"ok", true}}));
  auto after = h.call("account_status");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after.value()["logged_in"], false);
}

TEST(AccountCommands, ServiceAnswersPassThroughUnchanged) {
  CommandHarness h;
  // One value both steers the service and serves as the expected answer, so a change to any field
  // on the way would show.
  const json announcements =
      json::array({{{"id", "a1"}, {"kind", "warn"}, {"title", "停机维护"}, {"content", "今晚"}}});
  steer({{"announcements", announcements},
         {"min_version", "0.2.0"},
         {"latest_version", "0.4.0"},
         {"notes", "修复若干问题"},
         {"snapshot_code", "HTTP_401"}});

  auto news = h.call("account_fetch_announcements");
  ASSERT_TRUE(news.ok()) << news.error();
  EXPECT_EQ(news.value(), (json{{"ok", true}, {"announcements", announcements}}));

  auto update = h.call("account_check_update");
  ASSERT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(update.value()["min_version"], "0.2.0");
  EXPECT_EQ(update.value()["latest_version"], "0.4.0");
  EXPECT_EQ(update.value()["notes"], "修复若干问题");
  // This path was not steered directly, but it carries the steered latest version, 0.4.0.
  EXPECT_EQ(update.value()["downloads"]["windows"], "win/Wrenby-0.4.0-setup.exe");

  auto beat = h.call("account_refresh_snapshot");
  ASSERT_TRUE(beat.ok()) << beat.error();
  // The steered `snapshot_code` makes the refresh answer `ok` false, yet the command itself
  // succeeds: a service error is data for the caller.
  EXPECT_EQ(beat.value()["ok"], false);
  EXPECT_EQ(beat.value()["code"], "HTTP_401");

  auto policies = h.call("account_fetch_policies");
  ASSERT_TRUE(policies.ok()) << policies.error();
  EXPECT_EQ(policies.value()["version_string"], "2024-11-01");
  // Fatal, so that the index on the next line is within the list.
  ASSERT_EQ(policies.value()["policies"].size(), 2u);
  EXPECT_EQ(policies.value()["policies"][0]["doc_type"], "user_agreement");

  auto bad_phone = h.call("account_send_code", {{"phone", "12"}});
  ASSERT_TRUE(bad_phone.ok()) << bad_phone.error();
  EXPECT_EQ(bad_phone.value()["code"], "BAD_PHONE");
  // The steering file outlives this test, so it is set back to an empty object for the tests that
  // follow.
  steer(json::object());
}

// Two failures of the call itself: arguments refused for a missing key, and a module that ends
// without a RESULT line.
TEST(AccountCommands, FailuresAreTheRunnersText) {
  CommandHarness h;
  auto missing = h.call("account_login", {{"phone", "13900000000"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `code` for command `account_login`: command account_login missing required key code");

  // The three settings last until the end of the scope, so they must stand before the call. Exit
  // status 0 makes the missing RESULT line the only reason to fail.
  testing::ScopedEnv target("STANDIN_TARGET", "atoms.account");
  testing::ScopedEnv none("STANDIN_RESULT_MODE", "none");
  testing::ScopedEnv exit0("STANDIN_EXIT", "0");
  auto no_result = h.call("account_status");
  ASSERT_FALSE(no_result.ok());
  EXPECT_EQ(no_result.error(), "account 无 RESULT 行");
}

}  // namespace
}  // namespace wrenby::account
