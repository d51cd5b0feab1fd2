// Case-list aliases and the dashboard inspections: their module argument
// lists, and the alias map kept by the stand-in across calls.
#include "case_data_harness.hpp"
#include "commands/case_aliases.hpp"
#include "commands/inspect.hpp"
#include "long_list_harness.hpp"

namespace wrenby::case_aliases {
namespace {

using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;

// Each row compares the whole argument vector, so the order of flags and the absence of extra ones
// count as much as the values. --label and --message are passed even when empty. The history and
// the folders lose their flag both as nullopt and as "", while the folder text "[]" has two
// characters and therefore keeps it.
TEST(CaselistArgs, RequiredValuesAlwaysOptionalOnesWhenNotEmpty) {
  const std::optional<std::string> none;
  const testing::ArgListCase cases[] = {
      {"list", list_aliases_args("批"), {"list-aliases", "--batch", "批"}},
      {"one alias",
       save_alias_args("批", "a/b", "甲"),
       {"save-alias", "--batch", "批", "--folder", "a/b", "--label", "甲"}},
      {"an empty label",
       save_alias_args("批", "a", ""),
       {"save-alias", "--batch", "批", "--folder", "a", "--label", ""}},
      {"a map",
       save_aliases_args("批", R"({"a":"甲"})"),
       {"save-aliases", "--batch", "批", "--aliases-json", R"({"a":"甲"})"}},
      {"chat alone", chat_args("批", "排序", none, none), {"chat", "--batch", "批", "--message", "排序"}},
      {"chat, empty extras", chat_args("批", "", "", ""), {"chat", "--batch", "批", "--message", ""}},
      {"chat, both extras",
       chat_args("批", "m", "h", "[\"a\"]"),
       {"chat", "--batch", "批", "--message", "m", "--history", "h", "--folders-json", "[\"a\"]"}},
      {"chat, folders only",
       chat_args("批", "m", none, "[]"),
       {"chat", "--batch", "批", "--message", "m", "--folders-json", "[]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The docx and evidence lists share their first four elements and differ only in the closing
// switch, which has no value after it. The dashboard list names no party.
TEST(InspectArgs, FlagsInTheirOrderTheLastTwoBare) {
  EXPECT_EQ(inspect::dashboard_args("/o"), (ArgList{"--output", "/o"}));
  EXPECT_EQ(inspect::docx_args("P1", "/o"), (ArgList{"--party-id", "P1", "--output", "/o", "--docx"}));
  EXPECT_EQ(inspect::evidence_args("P1", "/o"), (ArgList{"--party-id", "P1", "--output", "/o", "--evidence"}));
}

// The steps build on each other through one harness: the alias saved first is the extra entry in
// the count of 301, and later the one that is removed.
TEST(CaselistCommands, TheMapAfterEverySaveAndOneArgumentForHundredsOfEntries) {
  CommandHarness h;
  const std::string batch = "示例批次";
  auto first = h.call("caselist_list_aliases", {{"batch", batch}});
  ASSERT_TRUE(first.ok()) << first.error();
  // A batch that exists but has no aliases answers with an empty object. The key is there, unlike
  // in the answer for an unknown batch further down.
  EXPECT_EQ(first.value()["aliases"], json::object());

  auto one = h.call("caselist_save_alias", {{"batch", batch}, {"folder", "补充/赵六_HT2023004"}, {"label", "4-赵六"}});
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_EQ(one.value()["aliases"], (json{{"补充/赵六_HT2023004", "4-赵六"}}));

  json many = json::object();
  for (int i = 0; i < 300; ++i) many["文件夹-" + std::to_string(i)] = "显示名 " + std::to_string(i);
  auto all = h.call("caselist_save_aliases", {{"batch", batch}, {"aliasesJson", many.dump()}});
  ASSERT_TRUE(all.ok()) << all.error();
  // 300 entries from the map plus the one saved before it: saving a map merges into the stored
  // aliases and does not replace them.
  EXPECT_EQ(all.value()["aliases"].size(), 301u);
  EXPECT_EQ(all.value()["aliases"]["文件夹-299"], "显示名 299");

  // The empty label has to reach the module as a real argument, which is why save_alias_args keeps
  // --label even for "".
  auto cleared = h.call("caselist_save_alias", {{"batch", batch}, {"folder", "补充/赵六_HT2023004"}, {"label", ""}});
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_FALSE(cleared.value()["aliases"].contains("补充/赵六_HT2023004")) << "an empty label removes the alias";
  auto reread = h.call("caselist_list_aliases", {{"batch", batch}});
  ASSERT_TRUE(reread.ok()) << reread.error();
  // Reading again shows that the removal was stored and not only left out of the answer to the
  // save.
  EXPECT_EQ(reread.value()["aliases"], cleared.value()["aliases"]);

  // The module's refusals are results the case list reads as an empty map.
  auto unknown = h.call("caselist_list_aliases", {{"batch", "从未创建的批次"}});
  ASSERT_TRUE(unknown.ok()) << unknown.error();
  // Two levels of success meet here: the command's Outcome is ok, while the module's refusal sits
  // inside the value as "ok": false.
  EXPECT_EQ(unknown.value()["ok"], false);
  EXPECT_FALSE(unknown.value().contains("aliases"));
  // "[1]" is valid JSON but an array and no map, so the refusal again comes as a value and not as
  // a failed Outcome.
  auto bad = h.call("caselist_save_aliases", {{"batch", batch}, {"aliasesJson", "[1]"}});
  ASSERT_TRUE(bad.ok()) << bad.error();
  EXPECT_EQ(bad.value()["ok"], false);
}

TEST(CaselistCommands, TheChatAnswersWithListOperations) {
  CommandHarness h;
  auto got = h.call(
      "caselist_chat",
      {{"batch", "示例批次"}, {"message", "按序号降序排序"}, {"history", nullptr}, {"foldersJson", R"(["a","b"])"}});
  ASSERT_TRUE(got.ok()) << got.error();
  // The outermost braces are the array's elements, the next pair is the single operation object,
  // and the innermost ones are its key and value pairs.
  EXPECT_EQ(got.value()["operations"], (json::array({{{"key", "序号"}, {"order", "降序"}, {"type", "排序"}}})));
  // The count comes from the two names in foldersJson, so it shows that the list arrived. The null
  // history does not stop the call.
  EXPECT_EQ(got.value()["folder_count"], 2);
  // A missing required key fails the Outcome itself, with the command's argument text, and gives
  // no value with "ok": false.
  auto refused = h.call("caselist_chat", {{"batch", "示例批次"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid args `message` for command `caselist_chat`: command caselist_chat missing required key message");
}

// A map too long for one command line is saved in one run by file and
// answered as that run answers (a refused map: tests/long_lists_test.cpp);
// the chat takes a folder list that long by file too.
TEST(CaselistCommands, LongMapsAndLongFolderListsGoByFile) {
  CommandHarness h;
  // Saves merge, so the comparisons with `labels` below hold only because this batch has no
  // aliases of its own yet.
  testing::OutputBatch batch(h, testing::per_test_name("别名-"));
  json labels = json::object();
  for (std::size_t i = 0; i < 600; ++i) labels[testing::long_name(i)] = "显示名-" + testing::long_name(i, 200);
  // Keeps the test honest: if the names became shorter or the bound larger, the map could fit on a
  // command line and the file path would no longer be exercised.
  ASSERT_GT(labels.dump().size(), 2 * arg_limits::kArgumentBytes);
  testing::CallLog log;
  auto saved = h.call("caselist_save_aliases", {{"batch", batch.name()}, {"aliasesJson", labels.dump()}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value()["ok"], true);
  EXPECT_EQ(saved.value()["count"], labels.size());
  EXPECT_EQ(saved.value()["aliases"], labels);
  auto runs = testing::recorded_runs(log, "atoms.caselist", "save-aliases");
  // One run for the whole map; a save split into several runs would show up here as a larger
  // count.
  ASSERT_EQ(runs.size(), 1u);
  testing::expect_handed_by_file(runs[0], "--aliases-json");
  // A separate command reads the map back, so what was stored is compared and not just an echo of
  // the input.
  auto listed = h.call("caselist_list_aliases", {{"batch", batch.name()}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value()["aliases"], labels);

  json folders = json::array();
  for (std::size_t i = 0; i < 600; ++i) folders.push_back(testing::long_name(i));
  auto chat = h.call("caselist_chat", {{"batch", batch.name()}, {"message", "重置"}, {"foldersJson", folders.dump()}});
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(chat.value()["folder_count"], folders.size());
  // The log also holds the save made earlier. Filtering by the subcommand keeps that run out of
  // this count.
  auto chats = testing::recorded_runs(log, "atoms.caselist", "chat");
  ASSERT_EQ(chats.size(), 1u);
  testing::expect_handed_by_file(chats[0], "--folders-json");
}

}  // namespace
}  // namespace wrenby::case_aliases
