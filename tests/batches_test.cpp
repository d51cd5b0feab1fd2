// The batch store: argument lists of `atoms.batch`, the output-folder answer,
// and the commands through the dispatcher against the stand-in (create, list,
// update, delete with and without the output folder, pending items answered).
#include "commands/batches.hpp"
#include "standin_harness.hpp"

namespace wrenby::batches {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

TEST(BatchArgs, CreatePassesOptionalTextsWhenGivenButEmptyJurisdictionNever) {
  struct Case {
    const char* what;
    CreateOptions options;
    ArgList expected;
  };
  const ArgList fixed{"create", "--name", "批一", "--cases-dir", "/c", "--taizhang", "/t.xlsx"};
  auto with = [&](ArgList tail) {
    ArgList out = fixed;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  const Case cases[] = {
      {"required only", {.name = "批一", .cases_dir = "/c", .taizhang_path = "/t.xlsx"}, fixed},
      {"empty jurisdiction left out, empty pattern passed",
       {.name = "批一",
        .cases_dir = "/c",
        .taizhang_path = "/t.xlsx",
        .folder_pattern = "",
        .jurisdiction_basis = "",
        .jurisdiction_court = ""},
       with({"--folder-pattern", ""})},
      {"everything, in order",
       {.name = "批一",
        .cases_dir = "/c",
        .taizhang_path = "/t.xlsx",
        .output = "/o",
        .folder_pattern = "{姓名}_{案件ID}",
        .column_map = R"({"姓名":"B"})",
        .profile = "示例贷",
        .jurisdiction_basis = "人工指定",
        .jurisdiction_court = "某某区人民法院"},
       with({"--output", "/o", "--folder-pattern", "{姓名}_{案件ID}", "--column-map", R"({"姓名":"B"})", "--profile",
             "示例贷", "--jurisdiction-basis", "人工指定", "--jurisdiction-court", "某某区人民法院"})},
  };
  for (const auto& c : cases) {
    auto args = create_args(c.options);
    ASSERT_TRUE(args.ok()) << c.what << ": " << args.error();
    EXPECT_EQ(args.value(), c.expected) << c.what;
  }
}

TEST(BatchArgs, UpdatePassesEveryGivenTextEmptyOnesIncluded) {
  UpdateOptions only{.batch = "批一"};
  EXPECT_EQ(update_args(only).value(), (ArgList{"update", "--batch", "批一"}));

  UpdateOptions cleared{.batch = "批一", .profile = "", .jurisdiction_court = ""};
  EXPECT_EQ(update_args(cleared).value(),
            (ArgList{"update", "--batch", "批一", "--profile", "", "--jurisdiction-court", ""}));

  UpdateOptions all{.batch = "批一",
                    .name = "批二",
                    .cases_dir = "/c",
                    .taizhang_path = "/t",
                    .output = "/o",
                    .folder_pattern = "p",
                    .column_map = "{}",
                    .profile = "f",
                    .jurisdiction_basis = "b",
                    .jurisdiction_court = "k"};
  EXPECT_EQ(update_args(all).value(),
            (ArgList{"update", "--batch", "批一", "--name", "批二", "--cases-dir", "/c", "--taizhang", "/t", "--output",
                     "/o", "--folder-pattern", "p", "--column-map", "{}", "--profile", "f", "--jurisdiction-basis", "b",
                     "--jurisdiction-court", "k"}));
}

TEST(BatchArgs, DeleteAndTheSmallActions) {
  EXPECT_EQ(delete_args({.batch = "批一"}).value(), (ArgList{"delete", "--batch", "批一"}));
  EXPECT_EQ(delete_args({.batch = "批一", .with_rules = true, .with_output = true}).value(),
            (ArgList{"delete", "--batch", "批一", "--with-rules", "--with-output"}));
  EXPECT_EQ(delete_args({.batch = "批一", .with_output = true}).value(),
            (ArgList{"delete", "--batch", "批一", "--with-output"}));
  EXPECT_EQ(pending_items_args("批一").value(), (ArgList{"pending-items", "--batch", "批一"}));
  EXPECT_EQ(confirm_item_args("批一", "", "").value(),
            (ArgList{"confirm-item", "--batch", "批一", "--item-id", "", "--choice", ""}));
  EXPECT_EQ(show_output_args("批一").value(), (ArgList{"show-output", "--batch", "批一"}));
}

TEST(BatchArgs, BatchNamesThatAreNoSinglePathComponentAreRefused) {
  struct Case {
    const char* what;
    std::function<Result<ArgList>(const std::string&)> build;
    std::string prefix;
  };
  const Case cases[] = {
      {"create", [](const std::string& n) { return create_args({.name = n, .cases_dir = "/c", .taizhang_path = "/t"}); },
       "创建批次失败: "},
      {"update", [](const std::string& n) { return update_args({.batch = n}); }, "更新批次失败: "},
      {"rename", [](const std::string& n) { return update_args({.batch = "批一", .name = n}); }, "更新批次失败: "},
      {"delete", [](const std::string& n) { return delete_args({.batch = n}); }, "删除批次失败: "},
      {"pending", [](const std::string& n) { return pending_items_args(n); }, "读取待确认项失败: "},
      {"confirm", [](const std::string& n) { return confirm_item_args(n, "i", "c"); }, "确认待确认项失败: "},
      {"show", [](const std::string& n) { return show_output_args(n); }, "查询批次输出目录失败: "},
  };
  for (const auto& c : cases) {
    for (const std::string bad : {"", ".", "..", "../etc", "a/b", "a\\b"}) {
      auto r = c.build(bad);
      ASSERT_FALSE(r.ok()) << c.what << " " << bad;
      EXPECT_EQ(r.error(), c.prefix + "非法的标识: " + bad) << c.what;
    }
  }
}

TEST(OutputDir, TakesTheTextUnchangedOrFails) {
  EXPECT_EQ(output_dir_of(json{{"output_dir", "rel/out"}}).value(), "rel/out");
  EXPECT_EQ(output_dir_of(json{{"output_dir", ""}}).value(), "");
  for (const json& bad : {json{{"output_dir", 3}}, json{{"output_dir", nullptr}}, json{{"ok", false}, {"error", "x"}},
                          json::array({"output_dir"}), json("out")}) {
    auto r = output_dir_of(bad);
    ASSERT_FALSE(r.ok()) << bad.dump();
    EXPECT_EQ(r.error(), "批次配置缺少 output_dir") << bad.dump();
  }
}

}  // namespace
}  // namespace wrenby::batches
