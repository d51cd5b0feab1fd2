// The batch store: argument lists of `atoms.batch`, the output-folder answer,
// and the commands through the dispatcher against the stand-in (create, list,
// update, delete with and without the output folder, pending items answered).
#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "commands/batches.hpp"
#include "standin_harness.hpp"

namespace wrenby::batches {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CallLog;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

// An option that is not set adds no arguments, and an empty text is still passed as an empty
// argument. The two jurisdiction texts are the exception on create: when empty, flag and value are
// both left out. Whole lists are compared, so the order of the flags counts too.
TEST(BatchArgs, CreatePassesOptionalTextsWhenGivenButEmptyJurisdictionNever) {
  struct Case {
    const char* what;
    CreateOptions options;
    ArgList expected;
  };
  const ArgList fixed{"create", "--name", "批一", "--cases-dir", "/c", "--taizhang", "/t.xlsx"};
  // Appends the extra arguments to a copy of the required ones, so a row states just what its
  // options add.
  auto with = [&](ArgList tail) {
    ArgList out = fixed;
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // Fields a row does not name keep their defaults, which stand for not given. In the second row
  // three texts are empty, yet the expected tail holds the folder pattern alone.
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

// Update differs from create here: an empty jurisdiction text must reach the module, because that
// is how a stored value is cleared. Dropping it as create does would leave the old value in place.
TEST(BatchArgs, UpdatePassesEveryGivenTextEmptyOnesIncluded) {
  // With no option set the list names the batch and nothing else, so no field is sent by default.
  UpdateOptions only{.batch = "批一"};
  EXPECT_EQ(update_args(only).value(), (ArgList{"update", "--batch", "批一"}));

  // Two fields set to empty give two flags, each followed by an empty argument. The fields left
  // unset in between do not appear.
  UpdateOptions cleared{.batch = "批一", .profile = "", .jurisdiction_court = ""};
  EXPECT_EQ(update_args(cleared).value(),
            (ArgList{"update", "--batch", "批一", "--profile", "", "--jurisdiction-court", ""}));

  // `--batch` carries the present name and `--name` the new one. The flags after them come in the
  // same order as on create.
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
  EXPECT_EQ(update_args(all).value(), (ArgList{"update", "--batch",
                                               "批一",   "--name",
                                               "批二",   "--cases-dir",
                                               "/c",     "--taizhang",
                                               "/t",     "--output",
                                               "/o",     "--folder-pattern",
                                               "p",      "--column-map",
                                               "{}",     "--profile",
                                               "f",      "--jurisdiction-basis",
                                               "b",      "--jurisdiction-court",
                                               "k"}));
}

// The two delete flags are bare switches, present only when true, with the rules before the
// output. Item id and choice are passed on even when empty: this builder checks the batch name and
// leaves those two to the module.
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

// Seven builders meet six bad names each. The error is the action's own prefix, then the shared
// refusal, then the name as given: deleting "a/b" gives "删除批次失败: 非法的标识: a/b". The rename row keeps
// a good batch and puts the bad text into the new name, so update has to check both.
TEST(BatchArgs, BatchNamesThatAreNoSinglePathComponentAreRefused) {
  struct Case {
    const char* what;
    // The builders take different parameters, so each row wraps its own in a function of the one
    // name under test.
    std::function<Result<ArgList>(const std::string&)> build;
    std::string prefix;
  };
  const Case cases[] = {
      {"create",
       [](const std::string& n) { return create_args({.name = n, .cases_dir = "/c", .taizhang_path = "/t"}); },
       "创建批次失败: "},
      {"update", [](const std::string& n) { return update_args({.batch = n}); }, "更新批次失败: "},
      {"rename", [](const std::string& n) { return update_args({.batch = "批一", .name = n}); }, "更新批次失败: "},
      {"delete", [](const std::string& n) { return delete_args({.batch = n}); }, "删除批次失败: "},
      {"pending", [](const std::string& n) { return pending_items_args(n); }, "读取待确认项失败: "},
      {"confirm", [](const std::string& n) { return confirm_item_args(n, "i", "c"); }, "确认待确认项失败: "},
      {"show", [](const std::string& n) { return show_output_args(n); }, "查询批次输出目录失败: "},
  };
  for (const auto& c : cases) {
    // For the empty name the message ends right after the colon and space. The last entry is three
    // characters long, with a single backslash in the middle.
    for (const std::string bad : {"", ".", "..", "../etc", "a/b", "a\\b"}) {
      auto r = c.build(bad);
      ASSERT_FALSE(r.ok()) << c.what << " " << bad;
      EXPECT_EQ(r.error(), c.prefix + "非法的标识: " + bad) << c.what;
    }
  }
}

// A relative path is not made absolute and an empty text is accepted as an answer. A number, a
// null, a missing key, or an answer that is no object all give the same error, so a caller can't
// tell these cases apart by the message.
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

// ---------------------------------------------------------------- through the stand-in

json find_batch(CommandHarness& h, const std::string& name) {
  // Returns null both when no batch has this name and when the listing fails, the latter recorded
  // as a test failure first. Looking up a key in that null gives null again, so a comparison on a
  // missing batch fails instead of throwing.
  auto listed = h.call("list_batches");
  EXPECT_TRUE(listed.ok()) << listed.error();
  if (!listed.ok()) return nullptr;
  for (const auto& b : listed.value()["batches"]) {
    if (b["name"] == name) return b;
  }
  return nullptr;
}

// GoogleTest builds a new fixture for each test, so harness and cases folder are not carried over
// from one test to the next.
class BatchStoreTest : public ::testing::Test {
 protected:
  // A batch over the scratch cases folder; its output folder as the module answers it.
  fs::path create(const std::string& name, const std::optional<fs::path>& output) {
    // `output` is sent only when given, which leaves the choice of the folder to the module
    // otherwise. The checks here are the non-fatal kind, since a fatal one can't be used in a
    // function that returns a value. A failed create therefore returns an empty path and the test
    // goes on.
    json args = {{"name", name}, {"casesDir", cases_.path().string()}, {"taizhangPath", ledger_}};
    if (output) args["output"] = output->string();
    auto created = h_.call("create_batch", args);
    EXPECT_TRUE(created.ok()) << created.error();
    return created.ok() ? fs::path(created.value()["batch"]["output_dir"].get<std::string>()) : fs::path();
  }
  // Hands the outcome back unchecked, because several tests expect this delete to be refused.
  Outcome delete_with_output(const std::string& name) {
    return h_.call("delete_batch", {{"batch", name}, {"withRules", true}, {"withOutput", true}});
  }
  // Also the way to clear up after a refused delete: the batch leaves the store while its folder,
  // possibly a link or the user's own, stays on disk.
  void delete_keeping_output(const std::string& name) {
    auto kept = h_.call("delete_batch", {{"batch", name}, {"withRules", true}, {"withOutput", false}});
    EXPECT_TRUE(kept.ok()) << name << ": " << kept.error();
  }

  CommandHarness h_;
  ScratchDir cases_;
  const std::string ledger_ = std::string(WRENBY_RESOURCES) + "/sample/台账.xlsx";
};

// Follows one batch through its whole life. The steps build on each other: the renamed batch is
// the one cleared and deleted, and its kept folder is taken over by the last batch.
TEST_F(BatchStoreTest, CreateListUpdateAndDelete) {
  // Null stands for an option not given, next to options given as empty texts. The column map
  // travels as JSON text and is expected back from the listing as an object.
  auto created = h_.call("create_batch", {{"name", "批次甲"},
                                          {"casesDir", cases_.path().string()},
                                          {"taizhangPath", ledger_},
                                          {"output", nullptr},
                                          {"folderPattern", ""},
                                          {"columnMap", R"({"被告名称":"姓名"})"},
                                          {"profile", nullptr},
                                          {"jurisdictionBasis", ""},
                                          {"jurisdictionCourt", nullptr}});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(created.value()["ok"], true);

  json listed = find_batch(h_, "批次甲");
  ASSERT_FALSE(listed.is_null());
  EXPECT_EQ(listed["cases_dir"], cases_.path().string());
  EXPECT_EQ(listed["taizhang_path"], ledger_);
  EXPECT_EQ(listed["column_map"], (json{{"被告名称", "姓名"}}));
  EXPECT_EQ(listed["jurisdiction_basis"], "");
  // No output was given, so this is a folder of the module's choosing. It is kept for the checks
  // after the rename and the deletes.
  const std::string output = listed["output_dir"].get<std::string>();
  ASSERT_FALSE(output.empty());

  // Called directly and not as a command, to show that the lookup and the listing name the same
  // folder.
  auto resolved = h_.runtime().block_on(resolve_batch_output_dir("批次甲"));
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(resolved.value(), output);

  // A clash is refused by the module and reaches the page as a failure.
  auto clash = h_.call("create_batch", {{"name", "批次甲"}, {"casesDir", "/c"}, {"taizhangPath", "/t"}});
  // The module's reason sits somewhere inside the failure text, so it is searched for and not
  // compared whole.
  ASSERT_FALSE(clash.ok());
  EXPECT_NE(clash.error().find("批次已存在"), std::string::npos) << clash.error();

  // Renames the batch and changes its jurisdiction in a single call. The old name must be gone
  // afterwards and not linger beside the new one.
  auto updated = h_.call("update_batch", {{"batch", "批次甲"},
                                          {"name", "批次乙"},
                                          {"jurisdictionBasis", "人工指定"},
                                          {"jurisdictionCourt", "示例区人民法院"}});
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated.value()["jurisdiction_changed"], true);
  EXPECT_TRUE(find_batch(h_, "批次甲").is_null());
  json renamed = find_batch(h_, "批次乙");
  ASSERT_FALSE(renamed.is_null());
  EXPECT_EQ(renamed["output_dir"], output) << "a rename keeps the output folder";
  EXPECT_EQ(renamed["jurisdiction_court"], "示例区人民法院");

  // An empty text on update clears the stored value.
  auto cleared = h_.call("update_batch", {{"batch", "批次乙"}, {"jurisdictionCourt", ""}});
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ(find_batch(h_, "批次乙")["jurisdiction_court"], "");

  // Makes sure that there is a folder on disk, so finding it after the delete shows that it was
  // kept.
  fs::create_directories(fs::path(output) / "files");
  auto kept = h_.call("delete_batch", {{"batch", "批次乙"}, {"withRules", false}, {"withOutput", false}});
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value()["name"], "批次乙");
  // Null here tells the caller that no folder was removed. When one is removed, the same field
  // holds its path.
  EXPECT_TRUE(kept.value()["deleted_output"].is_null());
  EXPECT_TRUE(fs::is_directory(output)) << "the output folder was to be kept";
  EXPECT_TRUE(find_batch(h_, "批次乙").is_null());

  // A new batch takes over the folder that the deleted one left behind. It was the module's own
  // default and no other batch uses it now, so the delete may remove it although it was first made
  // for another batch.
  auto again = h_.call(
      "create_batch",
      {{"name", "批次丙"}, {"casesDir", cases_.path().string()}, {"taizhangPath", ledger_}, {"output", output}});
  ASSERT_TRUE(again.ok()) << again.error();
  auto removed = h_.call("delete_batch", {{"batch", "批次丙"}, {"withRules", true}, {"withOutput", true}});
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed.value()["deleted_output"], output);
  // Only the type is checked: the list is there whether or not there were rules to delete.
  EXPECT_TRUE(removed.value()["deleted_rules"].is_array());
  EXPECT_FALSE(fs::exists(output));
}

// Three refusals from the app's own side: a value of the wrong type, a missing key and a bad name.
// None of these texts comes from the batch module.
TEST_F(BatchStoreTest, RefusalsBeforeAnyChild) {
  // A flag given as null is refused and not read as false, so a delete can't go ahead on an
  // unclear wish. `rfind` from position 0 tests for a prefix, which leaves the wording after the
  // colon open.
  auto no_flag = h_.call("delete_batch", {{"batch", "x"}, {"withRules", nullptr}, {"withOutput", false}});
  ASSERT_FALSE(no_flag.ok());
  EXPECT_EQ(no_flag.error().rfind("invalid args `withRules` for command `delete_batch`: ", 0), 0u) << no_flag.error();
  // Both the name and the cases folder are missing, and the error speaks of the name alone, the
  // first one looked for.
  auto first_missing = h_.call("create_batch", {{"taizhangPath", "/t"}});
  ASSERT_FALSE(first_missing.ok());
  EXPECT_EQ(first_missing.error(),
            "invalid args `name` for command `create_batch`: command create_batch missing required key name");
  // The arguments are complete, so this one gets as far as the argument builder, whose prefix the
  // message carries.
  auto bad_name = h_.call("create_batch", {{"name", "../逃逸"}, {"casesDir", "/c"}, {"taizhangPath", "/t"}});
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "创建批次失败: 非法的标识: ../逃逸");
}

// A well-formed but unknown name is put to the module, and its answer simply holds no output
// folder, hence the message about the missing field. A malformed name is refused before that, with
// the prefix of the lookup.
TEST_F(BatchStoreTest, OutputFolderLookupFailures) {
  auto unknown = h_.runtime().block_on(resolve_batch_output_dir("没有这个批次"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "批次配置缺少 output_dir");
  auto bad = h_.runtime().block_on(resolve_batch_output_dir("a/b"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "查询批次输出目录失败: 非法的标识: a/b");
}

// Deleting a batch with its output removes only a real folder the batch
// module made: never what a link points to, never the user's own folder.
TEST_F(BatchStoreTest, DeletingTheOutputNeverFollowsALinkNorTakesAForeignFolder) {
  ScratchDir outside;
  // The victim folder carries a mark of its own, so a delete that followed the link would find
  // what looks like a folder of the module. Only a check of the link itself can refuse here.
  const fs::path victim = outside.path() / "victim";
  write_bytes(victim / "keep.txt", "keep");
  write_bytes(victim / ".standin-output", "a copied mark proves nothing through a link\n");
  const fs::path link = outside.path() / "link";
  fs::create_directory_symlink(victim, link);
  // This folder has no mark and exists before its batch, so it must be refused for the other
  // reason, as one the program did not make.
  const fs::path own = outside.path() / "own";
  write_bytes(own / "mine.txt", "mine");

  // A link given as the output folder.
  create("链接批", link);
  auto through_link = delete_with_output("链接批");
  ASSERT_FALSE(through_link.ok());
  EXPECT_NE(through_link.error().find("拒绝删除输出目录（是符号链接"), std::string::npos) << through_link.error();
  EXPECT_FALSE(find_batch(h_, "链接批").is_null()) << "a refused delete keeps the batch";

  // A folder the module made, swapped for a link afterwards.
  const fs::path made = create("换链批", std::nullopt);
  ASSERT_TRUE(fs::exists(made / ".standin-output")) << "the module marks the folder it makes";
  // The path stored for the batch stays the same while the thing behind it changes. The refusal
  // must therefore rest on what is at the path when the delete runs, not on what was there at
  // creation.
  fs::remove_all(made);
  fs::create_directory_symlink(victim, made);
  auto swapped = delete_with_output("换链批");
  ASSERT_FALSE(swapped.ok());
  EXPECT_NE(swapped.error().find("拒绝删除输出目录（是符号链接"), std::string::npos) << swapped.error();

  // The user's own folder, there before the batch.
  create("自有目录批", own);
  auto foreign = delete_with_output("自有目录批");
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().find("拒绝删除输出目录（不是本程序创建的目录）"), std::string::npos) << foreign.error();

  // The files are read back, as a refusal in words alone would not show that nothing was removed
  // before it.
  EXPECT_EQ(testing::read_bytes(victim / "keep.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_bytes(own / "mine.txt"), "mine");
  // Removes the three batches from the store without their folders. The victim is read once more
  // after it, because this kind of delete must not reach through the links either.
  for (const char* name : {"链接批", "换链批", "自有目录批"}) delete_keeping_output(name);
  EXPECT_EQ(testing::read_bytes(victim / "keep.txt"), "keep");
  // `remove` on a symbolic link takes away the link and leaves its target alone.
  fs::remove(made);
}

// The mark alone proves nothing (it can be copied or planted): outside the
// output root only the folder made for this very batch goes with it, and no
// folder another batch uses goes at all. A folder kept is named as kept.
TEST_F(BatchStoreTest, DeletingTheOutputTakesOnlyAFolderOfThisBatch) {
  ScratchDir outside;
  // The module never made this folder: mark and content are both written by hand, before any batch
  // names it.
  const fs::path planted = outside.path() / "planted";
  write_bytes(planted / ".standin-output", "made for a batch; deleted with it when asked\n");
  write_bytes(planted / "keep.txt", "keep");
  // Here the module did make the folder, but for a batch that is then deleted with its output
  // kept. The next batch to use it finds a real mark that belongs to another batch.
  const fs::path inherited = create("先前批", outside.path() / "inherited");
  write_bytes(inherited / "keep.txt", "keep");
  delete_keeping_output("先前批");
  // The batch behind this folder stays in the store during the whole loop, so the folder counts as
  // in use until the last step.
  const fs::path shared = create("根目录批", std::nullopt);
  write_bytes(shared / "keep.txt", "keep");

  struct Case {
    const char* what;
    std::string batch;
    fs::path output;
    std::string refusal;  // empty: the folder goes with the batch
  };
  // Common part of two refusals. The path of the folder is added to it, so a match also proves
  // that the message names the folder it kept.
  const std::string elsewhere = "也不是为该批次创建的目录），目录已保留：";
  const Case cases[] = {
      {"a planted mark outside the root", "标记批", planted, elsewhere + planted.string()},
      {"made for an earlier batch", "接手批", inherited, elsewhere + inherited.string()},
      {"below the root, used by another batch", "同目录批", shared,
       "拒绝删除输出目录（批次「根目录批」也在使用），目录已保留：" + shared.string()},
      {"made for this batch outside the root", "新建批", outside.path() / "made", ""},
  };
  for (const auto& c : cases) {
    // A given output folder comes back unchanged, whether it existed before or is made by this
    // call.
    EXPECT_EQ(create(c.batch, c.output), c.output) << c.what;
    // A rename keeps the batch's note of the folder made for it.
    const std::string renamed = c.batch + "改";
    // The delete below goes by the new name. For the last row it succeeds only if the link between
    // batch and folder outlived the rename.
    auto updated = h_.call("update_batch", {{"batch", c.batch}, {"name", renamed}});
    ASSERT_TRUE(updated.ok()) << c.what << ": " << updated.error();
    auto deleted = delete_with_output(renamed);
    if (c.refusal.empty()) {
      ASSERT_TRUE(deleted.ok()) << c.what << ": " << deleted.error();
      EXPECT_EQ(deleted.value()["deleted_output"], c.output.string()) << c.what;
      EXPECT_FALSE(fs::exists(c.output)) << c.what;
      continue;
    }
    ASSERT_FALSE(deleted.ok()) << c.what;
    EXPECT_NE(deleted.error().find(c.refusal), std::string::npos) << c.what << ": " << deleted.error();
    EXPECT_EQ(testing::read_bytes(c.output / "keep.txt"), "keep") << c.what;
    EXPECT_FALSE(find_batch(h_, renamed).is_null()) << c.what << ": a refused delete keeps the batch";
    // Needed for more than tidiness: the batch on the shared folder must be gone before the last
    // delete, which would otherwise be refused because another batch still uses that folder.
    delete_keeping_output(renamed);
  }
  auto own = delete_with_output("根目录批");
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_FALSE(fs::exists(shared)) << "once no other batch uses it, the folder below the root goes";
}

// The limit counts bytes and not characters, since a file name is limited in bytes. Creating and
// renaming must obey the same rules.
TEST_F(BatchStoreTest, NewNamesMustFitAFileNameAndHoldNoControlCharacters) {
  std::string longest;
  // The character takes three bytes, so 85 of them make 85 × 3 = 255, the longest name allowed.
  // One more ASCII letter gives the 256 of the next case.
  for (int i = 0; i < 85; ++i) longest += "案";  // 255 bytes in UTF-8
  struct Case {
    const char* what;
    std::string name;
    std::string refusal;  // empty: accepted
  };
  // The last row holds the bytes C2 85, the UTF-8 form of the control character U+0085. A check
  // for bytes below 0x20 and for 0x7F alone would let it through.
  const std::vector<Case> cases = {
      {"255 bytes", longest, ""},
      {"256 bytes", longest + "x", "批次名过长：256 字节，最多 255 字节"},
      {"5,000 characters", std::string(5000, 'n'), "批次名过长：5000 字节"},
      {"a line break", "批次\n二", "批次名不能包含控制字符"},
      {"a tab", "批次\t二", "批次名不能包含控制字符"},
      {"DEL", "批次\x7f", "批次名不能包含控制字符"},
      {"a C1 control", "批次\xc2\x85", "批次名不能包含控制字符"},
  };
  for (const auto& c : cases) {
    auto created =
        h_.call("create_batch", {{"name", c.name}, {"casesDir", cases_.path().string()}, {"taizhangPath", ledger_}});
    if (c.refusal.empty()) {
      ASSERT_TRUE(created.ok()) << c.what << ": " << created.error();
      // The accepted name must also work for a delete, and the batch goes at once together with
      // its folder.
      auto removed = h_.call("delete_batch", {{"batch", c.name}, {"withRules", true}, {"withOutput", true}});
      EXPECT_TRUE(removed.ok()) << c.what << ": " << removed.error();
      continue;
    }
    ASSERT_FALSE(created.ok()) << c.what;
    EXPECT_NE(created.error().find(c.refusal), std::string::npos) << c.what << ": " << created.error();
    // A refused name must not have reached the store in spite of the error.
    EXPECT_TRUE(find_batch(h_, c.name).is_null()) << c.what;
  }

  ASSERT_TRUE(
      h_.call("create_batch", {{"name", "改名批"}, {"casesDir", cases_.path().string()}, {"taizhangPath", ledger_}})
          .ok());
  // The batch keeps its valid old name through both refused renames, which the lookup after them
  // confirms.
  auto renamed = h_.call("update_batch", {{"batch", "改名批"}, {"name", "改名\n批"}});
  ASSERT_FALSE(renamed.ok());
  EXPECT_NE(renamed.error().find("批次名不能包含控制字符"), std::string::npos) << renamed.error();
  auto too_long = h_.call("update_batch", {{"batch", "改名批"}, {"name", std::string(300, 'n')}});
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().find("批次名过长"), std::string::npos) << too_long.error();
  EXPECT_FALSE(find_batch(h_, "改名批").is_null());
  h_.call("delete_batch", {{"batch", "改名批"}, {"withRules", true}, {"withOutput", true}});
}

// ---------------------------------------------------------------- the output folder, asked afresh

// How often the batch module was asked for the output folder of `batch`.
std::size_t lookups_of(const CallLog& log, const std::string& batch) {
  // The log holds one call per line as a JSON array, here module, action, `--batch` and the name,
  // for example ["atoms.batch","show-output","--batch","x"]. The name is therefore read at index
  // 3, and other actions of the module are not counted.
  std::size_t n = 0;
  std::istringstream in(log.lines());
  for (std::string line; std::getline(in, line);) {
    // Parsing without exceptions turns a broken line into a discarded value. That is no array, so
    // the line is skipped and the count goes on.
    json call = json::parse(line, nullptr, false);
    if (call.is_array() && call.size() == 4 && call[0] == "atoms.batch" && call[1] == "show-output" &&
        call[3] == batch) {
      ++n;
    }
  }
  return n;
}

// The three commands a run calls again and again, each resolving the folder.
void call_the_run_commands(CommandHarness& h, const std::string& batch) {
  // The calls run one after the other, each awaited before the next, so no two can share a lookup.
  // One round therefore adds three lookups to the log.
  auto appended = h.call("console_append", {{"batch", batch}, {"linesJson", R"([{"content":"行"}])"}});
  EXPECT_TRUE(appended.ok()) << appended.error();
  auto stats = h.call("batch_progress_stats", {{"batch", batch}});
  EXPECT_TRUE(stats.ok()) << stats.error();
  auto record = h.call("pipeline_run_record", {{"batch", batch}});
  EXPECT_TRUE(record.ok()) << record.error();
}

// The store is the module's and may change beside the app: nothing of an
// earlier answer is kept.
TEST_F(BatchStoreTest, EveryCommandThatNeedsTheOutputFolderAsksTheModule) {
  const std::string name = testing::per_test_name("问");
  const fs::path output = create(name, std::nullopt);
  CallLog log;
  call_the_run_commands(h_, name);
  call_the_run_commands(h_, name);
  // Two rounds of three commands make 6 lookups. A remembered answer would show as a smaller
  // number.
  EXPECT_EQ(lookups_of(log, name), 6u) << log.lines();
  // The appended console line must have landed under the folder that `create` returned, so the
  // lookups led to the right place as well.
  EXPECT_TRUE(fs::is_regular_file(output / "log" / "console.jsonl")) << "the folder is the batch's own";
  delete_with_output(name);
}

// After a change of the batch store through the app the commands work on
// what the module answers now.
TEST_F(BatchStoreTest, ARenameAnUpdateOrADeleteIsSeenByTheNextLookup) {
  // A row gives a change to the store and what the next lookup must then find: under which name,
  // whether at all, and whether at the new place.
  struct Case {
    const char* what;
    std::function<Outcome(const std::string& name, const fs::path& elsewhere)> change;
    std::string suffix;  // of the name the next lookup asks for ("" for the batch's own)
    bool found;          // whether that lookup finds a folder
    bool moved = false;  // whether it is `elsewhere` then
  };
  // In the rename row the suffix is the text that the change itself adds to the name. The two must
  // stay equal, or the lookup would ask for a batch that does not exist.
  const Case cases[] = {
      {"rename",
       [this](const std::string& name, const fs::path&) {
         return h_.call("update_batch", {{"batch", name}, {"name", name + "新"}});
       },
       "新", true},
      {"update of the output folder",
       [this](const std::string& name, const fs::path& elsewhere) {
         return h_.call("update_batch", {{"batch", name}, {"output", elsewhere.string()}});
       },
       "", true, true},
      {"update of another setting",
       [this](const std::string& name, const fs::path&) {
         return h_.call("update_batch", {{"batch", name}, {"folderPattern", "{姓名}"}});
       },
       "", true},
      {"delete", [this](const std::string& name, const fs::path&) { return delete_with_output(name); }, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's label is part of the name, so the rows do not meet in the store.
    const std::string name = testing::per_test_name("改") + c.what;
    ScratchDir elsewhere;
    const fs::path output = create(name, std::nullopt);
    // Uses the folder before the change, so that an answer kept from here would be there to show
    // up wrongly afterwards.
    call_the_run_commands(h_, name);

    // Begun after the first round of commands, so the counts below start from zero.
    CallLog log;
    auto changed = c.change(name, elsewhere.path());
    ASSERT_TRUE(changed.ok()) << changed.error();
    const std::string next = name + c.suffix;
    auto resolved = h_.runtime().block_on(resolve_batch_output_dir(next));
    // Exactly one lookup is expected even in the delete row: a question that finds nothing has
    // still been asked.
    EXPECT_EQ(lookups_of(log, next), 1u) << log.lines();
    ASSERT_EQ(resolved.ok(), c.found) << (resolved.ok() ? resolved.value() : resolved.error());
    if (resolved.ok()) {
      // Of the four changes, only the new output setting moves the folder. A rename and an
      // unrelated setting must leave the path as it was.
      EXPECT_EQ(fs::path(resolved.value()), c.moved ? elsewhere.path() : output);
      auto again = h_.runtime().block_on(resolve_batch_output_dir(next));
      EXPECT_TRUE(again.ok()) << again.error();
      EXPECT_EQ(lookups_of(log, next), 2u) << "each lookup asks the module";
      delete_keeping_output(next);
    }
    // Only the rename row has a suffix. Its old name must find nothing now, even though the folder
    // itself still exists under the new one.
    if (!c.suffix.empty()) {
      auto old = h_.runtime().block_on(resolve_batch_output_dir(name));
      EXPECT_FALSE(old.ok()) << "the old name's folder is not kept: " << old.value();
    }
    // The batch is gone by now but its folder may remain, or may have gone with it in the delete
    // row. The error code keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(output, ec);
  }
}

// The stand-in's output-folder lookups wait while this lives, until released.
class HeldLookups {
 public:
  HeldLookups() : hold_(dir_.path() / "hold"), env_("STANDIN_SHOW_OUTPUT_HOLD", hold_.string()) {
    write_bytes(hold_, "");
  }
  // Deleting the file ends the wait. The variable stays set until this object goes, but with the
  // file gone later lookups pass straight through.
  void release() { fs::remove(hold_); }

 private:
  ScratchDir dir_;
  fs::path hold_;
  testing::ScopedEnv env_;
};

// Whether the first lookup of `batch` has asked the module, waited for a while.
bool first_lookup_asked(const CallLog& log, const std::string& batch) {
  // Polls up to 200 times with 10 ms between, so it gives up after about two seconds. The result
  // is false if nothing was asked, and also if more than one lookup was already made.
  for (int i = 0; i < 200 && lookups_of(log, batch) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lookups_of(log, batch) == 1;
}

// A batch that opens asks for its run record, its console log and its
// statistics at once: the three wait for one lookup, and the next call
// after it asks afresh.
TEST_F(BatchStoreTest, CallsAtOnceShareTheLookupUnderWay) {
  const std::string name = testing::per_test_name("同");
  const fs::path output = create(name, std::nullopt);
  CallLog log;
  {
    // The scope ends the hold before the later lookup is made.
    HeldLookups held;
    auto record = h_.start("pipeline_run_record", {{"batch", name}});
    // The other two calls must not start before this holds. Otherwise they might come ahead of the
    // first lookup, and the test would not show that they joined one under way.
    ASSERT_TRUE(first_lookup_asked(log, name)) << "the first call did not ask the module";
    auto tail = h_.start("console_tail", {{"batch", name}, {"limit", 10}});
    auto stats = h_.start("batch_progress_stats", {{"batch", name}});
    // A call that asked for itself would show here while the first is held.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(lookups_of(log, name), 1u) << log.lines();
    // Must come before the waiting below, as none of the three calls can finish while the lookup
    // is held.
    held.release();
    // The list holds pointers because futures can't be copied, and the elements of an initializer
    // list are const and could not be moved from.
    for (auto* call : {&record, &tail, &stats}) {
      auto outcome = CommandHarness::await(std::move(*call));
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
  }
  // Still one lookup after all three have answered, so the later two used its result and did not
  // ask again once it was over.
  EXPECT_EQ(lookups_of(log, name), 1u) << log.lines();
  auto again = h_.runtime().block_on(resolve_batch_output_dir(name));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(fs::path(again.value()), output);
  EXPECT_EQ(lookups_of(log, name), 2u) << "a call after the lookup asks afresh";
  delete_with_output(name);
}

// A lookup whose run time stops under it (the app closing mid-call) leaves
// nothing behind for a later caller to wait on.
TEST_F(BatchStoreTest, ALookupEndedUnfinishedLeavesNoneToJoin) {
  const std::string name = testing::per_test_name("断");
  const fs::path output = create(name, std::nullopt);
  CallLog log;
  // Declared outside the inner block, so the lookup is still held when the harness in there is
  // destroyed.
  HeldLookups held;
  {
    // A second harness with a runtime of its own. Leaving the block destroys it while its lookup
    // waits, so that lookup never delivers a result.
    CommandHarness closing;
    auto record = closing.start("pipeline_run_record", {{"batch", name}});
    ASSERT_TRUE(first_lookup_asked(log, name)) << "the call did not ask the module";
  }
  held.release();
  auto after = h_.start("pipeline_run_record", {{"batch", name}});
  // Waits with a limit and not with a plain `get()`: a call that joined the dead lookup would
  // never answer, and the test would hang instead of failing.
  ASSERT_EQ(after.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "joined the lookup that ended";
  auto outcome = after.get();
  EXPECT_TRUE(outcome.ok()) << outcome.error();
  // One lookup from the closed harness and one from the new call. A count of 1 would mean that the
  // new call had not asked for itself.
  EXPECT_EQ(lookups_of(log, name), 2u) << log.lines();
  auto again = h_.runtime().block_on(resolve_batch_output_dir(name));
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(fs::path(again.value()), output);
  delete_with_output(name);
}

// No batch of this name is ever created, so both rounds fail in the same way. Two lookups in the
// log show that a failure is not remembered either; a batch created in between would thus be
// found.
TEST_F(BatchStoreTest, AFailedLookupIsAskedAgainToo) {
  const std::string name = testing::per_test_name("缺");
  CallLog log;
  for (int i = 0; i < 2; ++i) {
    auto r = h_.call("pipeline_run_record", {{"batch", name}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "批次配置缺少 output_dir");
  }
  EXPECT_EQ(lookups_of(log, name), 2u) << log.lines();
}

// Onboarding leaves open questions in its batch; they are listed and answered
// one option each.
TEST_F(BatchStoreTest, PendingItemsAreListedAndAnswered) {
  // Gives the onboarding run one case folder with a document in it to work on.
  testing::write_bytes(cases_.path() / "张三_HT2023001" / "借款合同.txt", "合同");
  auto onboarded = h_.call("run_onboard", {{"casesDir", cases_.path().string()},
                                           {"taizhang", ledger_},
                                           {"name", "待确认包"},
                                           {"batchName", "待确认批"},
                                           {"maxRounds", 1},
                                           {"sampleCases", 1},
                                           {"force", true}});
  ASSERT_TRUE(onboarded.ok()) << onboarded.error();
  testing::remove_onboard_report(onboarded.value()["report_path"].get<std::string>());

  auto profiles = h_.call("list_profiles");
  ASSERT_TRUE(profiles.ok()) << profiles.error();
  // A reference into `profiles`, which has to outlive it.
  const auto& names = profiles.value()["profiles"];
  EXPECT_NE(std::find(names.begin(), names.end(), json("待确认包")), names.end()) << names.dump();

  auto items = h_.call("batch_pending_items", {{"batch", "待确认批"}});
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_FALSE(items.value()["items"].empty()) << items.value().dump();
  // The first item is copied, and the count is taken before any answer. The listing of batches
  // must report the same number as pending.
  const json item = items.value()["items"][0];
  const std::size_t before = items.value()["items"].size();
  EXPECT_EQ(find_batch(h_, "待确认批")["pending"], before);

  // A choice that is not among the options is refused inside the answer: the command itself
  // succeeds, while `ok` in its value is false and `error` names the choice. A caller that checks
  // only the outcome would take this for a success.
  auto refused = h_.call("batch_confirm_item", {{"batch", "待确认批"}, {"itemId", item["id"]}, {"choice", "不是选项"}});
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused.value()["ok"], false);
  EXPECT_NE(refused.value()["error"].get<std::string>().find("不是选项"), std::string::npos);

  // An answer is given as the label of one of the item's options, here the first.
  auto answered = h_.call("batch_confirm_item",
                          {{"batch", "待确认批"}, {"itemId", item["id"]}, {"choice", item["选项"][0]["label"]}});
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ(answered.value()["ok"], true);
  auto after = h_.call("batch_pending_items", {{"batch", "待确认批"}});
  ASSERT_TRUE(after.ok()) << after.error();
  // Exactly one item fewer than at the start, so the accepted answer closed its item and the
  // refused one before it closed none.
  EXPECT_EQ(after.value()["items"].size(), before - 1);
  EXPECT_EQ(find_batch(h_, "待确认批")["pending"], before - 1);

  auto bad = h_.call("batch_pending_items", {{"batch", ".."}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "读取待确认项失败: 非法的标识: ..");
  h_.call("delete_batch", {{"batch", "待确认批"}, {"withRules", true}, {"withOutput", true}});
}

}  // namespace
}  // namespace wrenby::batches
