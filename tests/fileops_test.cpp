// File operations of a batch: the module's argument lists, the apply's batch
// run marker, and real chats, plans and applies of the stand-in through the
// dispatcher, with the apply checking again every action it is sent.
#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include "commands/fileops.hpp"
#include "commands/split_runs.hpp"
#include "lib/process_mark.hpp"
#include "long_list_harness.hpp"
#include "project_root/project_root.hpp"

namespace wrenby::fileops {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::CallLog;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// An optional value that is absent and one that is an empty string are treated alike: its option
// is left out. The required values stay even when empty, as the empty message shows. "[]" and "{}"
// are not empty strings and are passed on.
TEST(FileopsArgs, OptionalValuesOnlyWhenNotEmptyInTheirOrder) {
  const std::optional<std::string> none;
  // The blanks around the list are there on purpose. Parsing the text and writing it again would
  // drop them, so this shows that the actions pass through untouched.
  const std::string actions = R"( [{"case":"P1","src":"/a b","dst":"-x","status":"ok","move":false}] )";
  const testing::ArgListCase cases[] = {
      {"chat alone",
       chat_args("批", "只看姓王的", none, none, none),
       {"chat", "--batch", "批", "--message", "只看姓王的"}},
      {"chat, every extra",
       chat_args("批", "m", "[]", R"({"附件1":"/f"})", R"(["a"])"),
       {"chat", "--batch", "批", "--message", "m", "--history", "[]", "--files", R"({"附件1":"/f"})", "--folders",
        R"(["a"])"}},
      {"chat, empty extras are left out", chat_args("批", "", "", "", ""), {"chat", "--batch", "批", "--message", ""}},
      {"chat, history and folders",
       chat_args("批", "m", "[]", none, "[]"),
       {"chat", "--batch", "批", "--message", "m", "--history", "[]", "--folders", "[]"}},
      {"chat, folders only",
       chat_args("批", "m", none, "", R"(["x"])"),
       {"chat", "--batch", "批", "--message", "m", "--folders", R"(["x"])"}},
      {"plan alone", plan_args("批", "[]", none, none), {"plan", "--batch", "批", "--operations", "[]"}},
      {"plan, both extras",
       plan_args("批", "[1]", R"({"a":"/b"})", R"(["P1"])"),
       {"plan", "--batch", "批", "--operations", "[1]", "--files", R"({"a":"/b"})", "--targets", R"(["P1"])"}},
      {"plan, targets only",
       plan_args("批", "[1]", "", R"(["P1"])"),
       {"plan", "--batch", "批", "--operations", "[1]", "--targets", R"(["P1"])"}},
      {"plan, files only",
       plan_args("批", "[1]", "{}", none),
       {"plan", "--batch", "批", "--operations", "[1]", "--files", "{}"}},
      {"apply, actions byte for byte", apply_args("批", actions), {"apply", "--batch", "批", "--actions", actions}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FileopsTable, OnlyTheApplyEndsTheBatchsCaches) {
  // `present` guards the negative checks below: a name missing from the table, through a rename
  // for instance, is also missing from `marked`, and EXPECT_FALSE would then pass without having
  // tested anything.
  std::set<std::string> marked, present;
  for (const auto& c : command_table()) {
    present.emplace(c.name);
    if (c.ends_batch_run) marked.emplace(c.name);
  }
  for (const char* name : {"fileops_chat", "fileops_plan", "fileops_apply"}) EXPECT_TRUE(present.count(name)) << name;
  EXPECT_TRUE(marked.count("fileops_apply"));
  EXPECT_FALSE(marked.count("fileops_chat"));
  EXPECT_FALSE(marked.count("fileops_plan"));
}

// The operations of one gathering of every case's `target` into `folder`.
json gather(const char* target, const char* folder) {
  // An empty "name" leaves the naming to the plan, which then builds it from the debtor's name and
  // the document, such as 甲一_借款合同.txt.
  return json::array({{{"域", "文件"}, {"type", "归集"}, {"target", target}, {"value", folder}, {"name", ""}}});
}

// A batch of two cases with one contract each, made through the dispatcher
// and deleted with its output folder afterwards.
class FileopsRunTest : public ::testing::Test {
 protected:
  // The case folders are written before the batch is created from them. If creation fails, the
  // fatal assertion keeps the test body from running, while TearDown still does.
  void SetUp() override {
    batch_ = testing::per_test_name("整理-");
    for (const char* folder : {"甲一_C001", "乙二_C002"}) {
      write_bytes(cases_.path() / folder / "借款合同.txt", std::string("合同 ") + folder);
    }
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  // The operations travel as JSON text inside the arguments, hence the dump. `extra` is merged
  // over the two fixed arguments. After a failed call a null value goes back; its "actions" has
  // size 0, so a caller's check of the size fails instead of reading further.
  json plan(const json& ops, const json& extra = json::object()) {
    json args = {{"batch", batch_}, {"operations", ops.dump()}};
    args.update(extra);
    auto r = h_.call("fileops_plan", args);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : json();
  }
  // Only a command that fails as a whole is a failure here. An action that was refused or skipped
  // is part of a normal answer, under "errors" or "skipped", and is left to the caller.
  json apply(const json& actions) {
    auto r = h_.call("fileops_apply", {{"batch", batch_}, {"actions", actions.dump()}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : json();
  }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
};

TEST_F(FileopsRunTest, TheChatStreamsItsLinesAndAnswersOperations) {
  struct Case {
    const char* message;
    json operations;
  };
  const Case cases[] = {
      {"只看姓王的", json::array({{{"域", "列表"}, {"type", "搜索"}, {"query", "王"}, {"fields", {"姓名"}}}})},
      {"重置列表", json::array({{{"域", "列表"}, {"type", "重置"}}})},
      {"把全部案件的诉状复制到「诉状」文件夹，命名为 姓名",
       json::array({{{"域", "文件"}, {"type", "归集"}, {"target", "诉状"}, {"value", "诉状"}, {"name", "姓名"}}})},
  };
  for (const auto& c : cases) {
    // The null for "files" stands for an option not given. The history and the folders are passed
    // as JSON text, not as lists.
    auto r =
        h_.call("fileops_chat",
                {{"batch", batch_}, {"message", c.message}, {"history", "[]"}, {"files", nullptr}, {"folders", "[]"}});
    ASSERT_TRUE(r.ok()) << c.message << ": " << r.error();
    EXPECT_EQ(r.value()["operations"], c.operations) << c.message;
  }
  // The lines reach the app as events of their own, so the test waits for one instead of expecting
  // it to be there when the call returns.
  EXPECT_TRUE(h_.app.wait_for([](const auto& events) {
    for (const auto& e : events)
      if (e.name == "atom:log" && e.payload.find("[fileops]") != std::string::npos) return true;
    return false;
  }));
  // The broken history is handed on as it is; it is the child that finds it and names the option
  // in its error output, which the failure carries.
  auto refused = h_.call("fileops_chat", {{"batch", batch_}, {"message", "m"}, {"history", "{不是 JSON"}});
  ASSERT_FALSE(refused.ok()) << "a child that exits non-zero fails the chat";
  EXPECT_NE(refused.error().find("--history"), std::string::npos) << refused.error();
}

TEST_F(FileopsRunTest, ADestinationMadeAfterThePlanIsSkippedAndKeepsItsContent) {
  json planned = plan(gather("借款合同", "归集"));
  ASSERT_EQ(planned["actions"].size(), 2u) << planned.dump();
  for (const auto& a : planned["actions"]) EXPECT_EQ(a["status"], "ok") << a.dump();
  // Takes the place of the first action's destination between plan and apply, so the "ok" of the
  // plan is out of date when the apply gets there.
  const fs::path late = planned["actions"][0]["dst"].get<std::string>();
  EXPECT_EQ(late.parent_path(), output_ / "归集") << "a relative folder lies in the output folder";
  write_bytes(late, "别人先写的");

  json result = apply(planned["actions"]);
  EXPECT_EQ(result["done"], 1);
  EXPECT_EQ(result["skipped"], 1);
  // A destination that exists by now is a skip and not an error, and it does not stop the action
  // after it.
  EXPECT_EQ(result["errors"], json::array());
  EXPECT_EQ(read_bytes(late), "别人先写的");
  const json& other = planned["actions"][1];
  EXPECT_EQ(read_bytes(other["dst"].get<std::string>()), read_bytes(other["src"].get<std::string>()));

  // The same plan again: everything exists now, nothing is overwritten.
  json again = apply(planned["actions"]);
  EXPECT_EQ(again["done"], 0);
  EXPECT_EQ(again["skipped"], 2);
  json replanned = plan(gather("借款合同", "归集"));
  // The plan calls "conflict" what the apply counts as skipped: both mean that the destination is
  // already there.
  for (const auto& a : replanned["actions"]) EXPECT_EQ(a["status"], "conflict") << a.dump();
}

TEST_F(FileopsRunTest, AMoveWhoseCopyFailsKeepsItsSource) {
  json planned = plan(json::array({{{"域", "文件"}, {"type", "移动"}, {"target", "借款合同"}, {"value", "移动"}}}));
  ASSERT_EQ(planned["actions"].size(), 2u) << planned.dump();
  EXPECT_EQ(planned["actions"][0]["move"], true);
  json result;
  {
    // The block limits the fault to the first apply. When it ends the variable is restored, and
    // the second apply below runs without it.
    testing::ScopedEnv fail("STANDIN_FILEOPS_FAIL_COPY", "借款合同.txt");
    result = apply(planned["actions"]);
  }
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["done"], 0);
  // Two errors for two actions: the first failure does not end the run.
  ASSERT_EQ(result["errors"].size(), 2u);
  EXPECT_EQ(result["errors"][0]["op"], "移动");
  for (const auto& a : planned["actions"]) {
    EXPECT_TRUE(fs::exists(a["src"].get<std::string>())) << "the source stays: " << a["src"];
    EXPECT_FALSE(fs::exists(a["dst"].get<std::string>())) << "no half copy: " << a["dst"];
  }
  // Without the fault the move completes and only then the source goes.
  json moved = apply(planned["actions"]);
  EXPECT_EQ(moved["done"], 2);
  for (const auto& a : planned["actions"]) {
    EXPECT_FALSE(fs::exists(a["src"].get<std::string>()));
    EXPECT_TRUE(fs::exists(a["dst"].get<std::string>()));
  }
}

TEST_F(FileopsRunTest, TheApplyChecksEveryActionItIsSent) {
  ScratchDir outside;
  write_bytes(outside.path() / "营业执照.txt", "执照");
  write_bytes(outside.path() / "未计划.txt", "未计划");
  const std::string shared = (outside.path() / "营业执照.txt").string();
  const std::string unplanned = (outside.path() / "未计划.txt").string();
  const std::string source = (cases_.path() / "甲一_C001" / "借款合同.txt").string();
  fs::create_symlink(source, cases_.path() / "甲一_C001" / "链接.txt");
  const std::string link = (cases_.path() / "甲一_C001" / "链接.txt").string();
  fs::create_directory_symlink(cases_.path() / "乙二_C002", cases_.path() / "甲一_C001" / "乙链");
  // The last part of this path is a regular file; only a folder on the way is a link. The check
  // has to look at each part of a path, not just at its end.
  const std::string through_folder_link = (cases_.path() / "甲一_C001" / "乙链" / "借款合同.txt").string();

  // A plan of the shared file for one case records the outside path for this batch.
  json planned =
      plan(json::array({{{"type", "复制到各案件"}, {"sources", {"附件1"}}, {"value", ""}, {"证明事项", ""}}}),
           {{"files", json{{"附件1", shared}}.dump()}});
  // Two cases, so one shared file becomes two copies. This plan also makes `shared` known to the
  // batch, which the cases below need to differ from the file no plan named.
  ASSERT_EQ(planned["actions"].size(), 2u) << planned.dump();
  const json first = planned["actions"][0];
  const fs::path case_dir = fs::path(first["dst"].get<std::string>()).parent_path();
  EXPECT_EQ(case_dir.parent_path(), output_ / "files");
  const std::string into_case = (case_dir / "放入.txt").string();
  // Builds an action as the plan would write it, with status "ok". The apply therefore cannot lean
  // on the plan's verdict; a refusal has to come from its own checks.
  auto action = [&](std::string src, std::string dst, bool move = false, const char* op = "归集") {
    return json{{"case", "P"},  {"case_name", "甲一"}, {"src", src}, {"dst", dst}, {"status", "ok"},
                {"move", move}, {"external", false},   {"note", ""}, {"op", op}};
  };
  struct Case {
    const char* what;
    json action;
    bool skipped;  // else an error
  };
  const std::string out = output_.string();
  // Most cases differ from an acceptable action in one point, so the refusal can be put down to
  // that point. The planned outside file, for example, may be copied into a case's data folder,
  // but it may not be moved there and may not be copied to 归集.
  const Case cases[] = {
      {"a status other than ok",
       [&] {
         json a = action(source, out + "/x/1.txt");
         a["status"] = "conflict";
         return a;
       }(),
       true},
      {"an outside source no plan named", action(unplanned, into_case), false},
      {"a planned outside source moved", action(shared, into_case, true), false},
      {"a planned outside source put elsewhere", action(shared, out + "/归集/执照.txt"), false},
      {"a source that is a link", action(link, out + "/x/2.txt"), false},
      {"a source through a folder link", action(through_folder_link, out + "/x/6.txt"), false},
      {"a destination through a folder link", action(source, cases_.path().string() + "/甲一_C001/乙链/新.txt"), false},
      {"a source path with ..",
       action(cases_.path().string() + "/甲一_C001/../甲一_C001/借款合同.txt", out + "/x/3.txt"), false},
      {"a destination with ..", action(source, out + "/x/../../逃出.txt"), false},
      {"a destination outside the batch", action(source, outside.path().string() + "/拿走.txt"), false},
      {"a relative source", action("甲一_C001/借款合同.txt", out + "/x/4.txt"), false},
      {"a folder as source", action(cases_.path().string() + "/甲一_C001", out + "/x/5"), false},
      {"a folder rename out of the batch", action(out + "/x", out + "/../外面", true, "文件夹改名"), false},
  };
  for (const auto& c : cases) {
    json result = apply(json::array({c.action}));
    EXPECT_EQ(result["done"], 0) << c.what;
    if (c.skipped) {
      // An action the plan did not find fine is passed over silently and the answer stays ok; the
      // refusals in the other branch make the answer not ok and name the case.
      EXPECT_EQ(result["skipped"], 1) << c.what;
      EXPECT_EQ(result["ok"], true) << c.what;
    } else {
      EXPECT_EQ(result["ok"], false) << c.what;
      ASSERT_EQ(result["errors"].size(), 1u) << c.what << ": " << result.dump();
      EXPECT_EQ(result["errors"][0]["case"], "甲一") << c.what;
    }
    // A destination with ".." is not looked up here, as the path may lead to something that exists
    // for other reasons. The one that would make a new file, out/x/../../逃出.txt, lands beside the
    // output folder and is looked up after the loop.
    if (c.action["dst"].get<std::string>().find("..") == std::string::npos) {
      EXPECT_FALSE(fs::exists(c.action["dst"].get<std::string>())) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(output_.parent_path() / "逃出.txt"));
  EXPECT_TRUE(fs::exists(unplanned) && fs::exists(shared) && fs::exists(source));

  // A path no file can have (a surrogate escape that stands for no byte) is
  // refused alone: the action after it is carried out.
  std::string odd = json::array({action(source, out + "/x/LONE.txt"), action(source, out + "/x/7.txt")}).dump();
  odd.replace(odd.find("LONE"), 4, "\\ud800");
  auto alone = h_.call("fileops_apply", {{"batch", batch_}, {"actions", odd}});
  ASSERT_TRUE(alone.ok()) << alone.error();
  EXPECT_EQ(alone.value()["done"], 1) << alone.value().dump();
  ASSERT_EQ(alone.value()["errors"].size(), 1u) << alone.value().dump();
  // The surrogate U+D800 takes three bytes, ED A0 80, when it is encoded like any other character.
  // None of them is valid UTF-8, and each is shown as one replacement character.
  EXPECT_EQ(alone.value()["errors"][0]["error"], "路径不合法：" + out + "/x/\uFFFD\uFFFD\uFFFD.txt")
      << "as the app shows such a name";
  EXPECT_TRUE(fs::exists(out + "/x/7.txt"));

  // The planned copy itself goes through, into the case's data folder.
  json result = apply(planned["actions"]);
  EXPECT_EQ(result["done"], 2) << result.dump();
  EXPECT_EQ(read_bytes(first["dst"].get<std::string>()), "执照");
}

// A display name changes no file: the names the plan gives come from the
// case data (the debtor's name), while the display name labels the case's rows.
TEST_F(FileopsRunTest, FileNamesComeFromTheCaseDataNeverFromADisplayName) {
  auto alias = h_.call("caselist_save_alias", {{"batch", batch_}, {"folder", "甲一_C001"}, {"label", "重点-甲一"}});
  ASSERT_TRUE(alias.ok()) << alias.error();
  ScratchDir outside;
  write_bytes(outside.path() / "公告.txt", "公告");
  struct Case {
    const char* what;
    json op;
    const char* first;   // the name 甲一's file gets (its row labelled 重点-甲一)
    const char* second;  // and 乙二's
  };
  const Case cases[] = {
      {"gathered under a name template",
       {{"域", "文件"}, {"type", "归集"}, {"target", "借款合同"}, {"value", "归集"}, {"name", "姓名"}},
       "甲一.txt",
       "乙二.txt"},
      {"gathered without a name", gather("借款合同", "归集")[0], "甲一_借款合同.txt", "乙二_借款合同.txt"},
      {"renamed in place",
       {{"域", "文件"}, {"type", "文件改名"}, {"target", "借款合同"}, {"value", "合同_{姓名}"}},
       "合同_甲一.txt",
       "合同_乙二.txt"},
      {"a shared file copied in",
       {{"域", "文件"}, {"type", "复制到各案件"}, {"sources", {"附件1"}}, {"value", "{姓名}_公告"}, {"证明事项", ""}},
       "甲一_公告.txt",
       "乙二_公告.txt"},
  };
  // The file map is sent with each operation, although only the shared copy names 附件1.
  for (const auto& c : cases) {
    json planned =
        plan(json::array({c.op}), {{"files", json{{"附件1", (outside.path() / "公告.txt").string()}}.dump()}});
    // The key is the label shown, the value the name given. The label carries the display name
    // while the file name carries the debtor's, so a name taken from the label fails the
    // comparison. Comparing whole maps also catches a row too many or too few.
    std::map<std::string, std::string> named;  // a row's label: the name its file gets
    for (const auto& a : planned["actions"]) {
      EXPECT_EQ(a["status"], "ok") << c.what << " " << a.dump();
      named[a["case_name"].get<std::string>()] = fs::path(a["dst"].get<std::string>()).filename().string();
    }
    EXPECT_EQ(named, (std::map<std::string, std::string>{{"重点-甲一", c.first}, {"乙二", c.second}})) << c.what;
  }
}

TEST_F(FileopsRunTest, AFolderRenameRefusesUnsafeNamesAndNeverReplaces) {
  fs::create_directories(output_ / "诉状");
  fs::create_directories(output_ / "已有");
  write_bytes(output_ / "已有" / "留着.txt", "留着");
  auto rename = [](const char* from, const char* to) {
    return json::array({{{"域", "文件"}, {"type", "文件夹改名"}, {"target", from}, {"value", to}}});
  };
  struct Case {
    const char* to;
    const char* status;
  };
  // Both kinds of slash and ".." are errors, since the new name has to stay a single folder name.
  // A name already taken is a conflict. These are plans only, so the folder keeps its name through
  // the loop.
  for (const Case& c : {Case{"a/b", "error"}, Case{"a\\b", "error"}, Case{"..", "error"}, Case{"已有", "conflict"},
                        Case{"起诉状", "ok"}}) {
    json planned = plan(rename("诉状", c.to));
    ASSERT_EQ(planned["actions"].size(), 1u) << c.to;
    EXPECT_EQ(planned["actions"][0]["status"], c.status) << c.to;
  }
  json planned = plan(rename("诉状", "起诉状"));
  fs::create_directories(output_ / "起诉状");  // made by someone else after the plan
  write_bytes(output_ / "起诉状" / "别人的.txt", "别人的");
  json result = apply(planned["actions"]);
  // The apply looks at the destination again and skips, though the plan said "ok". Once the other
  // folder is removed the very same action is carried out.
  EXPECT_EQ(result["skipped"], 1) << result.dump();
  EXPECT_TRUE(fs::exists(output_ / "诉状"));
  EXPECT_EQ(read_bytes(output_ / "起诉状" / "别人的.txt"), "别人的");
  fs::remove_all(output_ / "起诉状");
  result = apply(planned["actions"]);
  EXPECT_EQ(result["done"], 1) << result.dump();
  EXPECT_TRUE(fs::is_directory(output_ / "起诉状"));
  EXPECT_FALSE(fs::exists(output_ / "诉状"));
}

// The stand-in's temporary files carry the app's kind of mark.
constexpr const char* kTempKind = ".wrenby-tmp";

// The pid that the hidden temporary file of a writer in `dir` names, once
// that file holds `bytes` or more; 0 when none does before the deadline.
pid_t writer_of_temp_file(const fs::path& dir, std::uintmax_t bytes) {
  // The long deadline only matters on failure; a copy under way is normally seen within a few of
  // the 10 ms turns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The folder may not exist yet, and files may vanish while it is read. The error code forms
    // keep this from throwing; an error ends the present pass, and the outer loop tries again.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code size_ec;
      auto named = process_mark::read_name(name, kTempKind);
      // The error code is needed besides the size: on failure file_size returns the largest
      // possible value, which would pass as "big enough" for a file that has just gone.
      if (named && it->file_size(size_ec) >= bytes && !size_ec) return named->mark.pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// A folder that does not exist gives an empty list, not an error.
std::vector<std::string> hidden_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().front() == '.') names.push_back(it->path().filename().string());
  }
  return names;
}

TEST_F(FileopsRunTest, ACopyOrMoveKilledHalfWayLeavesNoDestinationAndTheNextApplyDoesIt) {
  std::string big(3u << 20, '\0');  // three chunks of the copy
  // The pattern repeats after 251 bytes, which does not divide a chunk of 1 MiB (the remainder is
  // 149). The chunks therefore differ from each other, and one that is missing, zeroed or out of
  // place makes the comparison fail.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  const fs::path source = cases_.path() / "甲一_C001" / "大件.bin";
  ScratchDir hold_dir;
  const fs::path hold = hold_dir.path() / "hold";
  // The variable stays set for the whole test, but the copy is held only while the file it names
  // exists. Creating and removing that file switches the hold on and off.
  testing::ScopedEnv held("STANDIN_COPY_HOLD", hold.string());
  for (const char* op : {"归集", "移动"}) {
    // Written again for each operation, so that both start from a source that is there with its
    // full content.
    write_bytes(source, big);
    json planned =
        plan(json::array({{{"域", "文件"}, {"type", op}, {"target", "大件"}, {"value", std::string("收-") + op}}}));
    // Only the case that holds the file gives an action that can be carried out; whatever else the
    // plan lists is dropped.
    json ok = json::array();
    for (const auto& a : planned["actions"])
      if (a["status"] == "ok") ok.push_back(a);
    ASSERT_EQ(ok.size(), 1u) << planned.dump();
    const fs::path dst = ok[0]["dst"].get<std::string>();

    write_bytes(hold, "");  // the copy stops after its first chunk
    // Started without waiting, as the test has to act while the copy is held. The result is
    // collected after the kill.
    auto pending = h_.start("fileops_apply", {{"batch", batch_}, {"actions", ok.dump()}});
    // 1u << 20 is the first chunk. Waiting for that size makes sure that the writer is past its
    // start and has data on disk when it is killed.
    const pid_t writer = writer_of_temp_file(dst.parent_path(), 1u << 20);
    ASSERT_GT(writer, 0) << op << ": no copy under way";
    // SIGKILL cannot be caught, so the writer gets no chance to clean up. What holds afterwards
    // has to come from the order of its steps: write to a hidden file, give it the final name, and
    // only then remove the source.
    ASSERT_EQ(::kill(writer, SIGKILL), 0) << op;
    auto killed = CommandHarness::await(std::move(pending));
    EXPECT_FALSE(killed.ok()) << op;
    // symlink_status does not follow links, so a dangling link at the final name would count as
    // something there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst))) << op << ": nothing at the final name";
    EXPECT_EQ(read_bytes(source), big) << op << ": the source is kept";
    EXPECT_EQ(hidden_names(dst.parent_path()).size(), 1u) << op << ": the killed copy's own file";

    // Without this the second apply would stop after its first chunk as well.
    fs::remove(hold);
    json again = apply(ok);
    EXPECT_EQ(again["done"], 1) << op << ": " << again.dump();
    EXPECT_EQ(read_bytes(dst), big) << op;
    EXPECT_EQ(fs::exists(source), std::string(op) == "归集") << op << ": only a move takes its source";
    // The next write into the same folder removes the file the killed one left, as the mark in its
    // name shows that the writer is gone.
    EXPECT_EQ(hidden_names(dst.parent_path()), std::vector<std::string>()) << op << ": the left-over is gone";
  }
}

TEST_F(FileopsRunTest, AWriteSweepsOnlyTheTemporaryFilesAGoneWriterOfThisHostAndBootLeft) {
  json planned = plan(json::array({{{"域", "文件"}, {"type", "归集"}, {"target", "借款合同"}, {"value", "收"}}}));
  ASSERT_FALSE(planned["actions"].empty()) << planned.dump();
  const fs::path folder = fs::path(planned["actions"][0]["dst"].get<std::string>()).parent_path();
  // The mark of the running test serves as the model: its host, boot, pid and start are those of a
  // live process, and each case changes only what it is about.
  const process_mark::Mark own = process_mark::own();
  ASSERT_FALSE(own.boot.empty()) << "this boot's id";
  auto with = [&](auto change) {
    process_mark::Mark m = own;  // the test's own process: live
    change(m);
    return process_mark::name_start(kTempKind, m) + "abcdefgh.pdf";
  };
  // The kernel hands out pids below this limit, so no process can have this number.
  const pid_t no_such_pid = static_cast<pid_t>(std::stol(read_bytes("/proc/sys/kernel/pid_max")));
  const struct {
    const char* what;
    std::string name;
    bool swept;
  } cases[] = {
      {"a user's file named like the old form", ".tmp-99999-abcdefgh.pdf", false},
      {"a mark of another host", with([&](auto& m) {
         // The pid is one that no process here has. The file would be swept if the pid alone
         // decided, so it is the foreign host that must keep it: nothing can be said here about
         // processes elsewhere.
         m.host = "another-host";
         m.pid = no_such_pid;
       }),
       false},
      {"a mark of another boot", with([&](auto& m) {
         // The first character of the made-up id is picked to differ from this boot's own, so the
         // two cannot be equal by chance. The pid is again one without a process, which leaves the
         // boot as the reason to keep the file.
         m.boot = std::string(32, own.boot[0] == 'a' ? 'b' : 'a');
         m.pid = no_such_pid;
       }),
       false},
      {"a live writer's", with([](auto&) {}), false},
      {"a gone writer's", with([&](auto& m) { m.pid = no_such_pid; }), true},
      {"a pid that another process holds now", with([](auto& m) { m.start += 1; }), true},
  };
  for (const auto& c : cases) write_bytes(folder / c.name, "half");

  // The sweep is not asked for; it happens as part of an ordinary write into the folder where the
  // files were planted.
  json result = apply(planned["actions"]);
  ASSERT_GE(result["done"].get<int>(), 1) << result.dump();
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.swept) << c.what << ": " << c.name;
}

TEST_F(FileopsRunTest, NoNameItMakesHoldsAControlCharacter) {
  const std::string control = "不能包含控制字符（换行、制表符等）";
  fs::create_directories(output_ / "诉状");
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // hold just "a".
  const std::string nul("a\0b", 3);
  const json file = json{{"域", "文件"}};
  auto op = [&](json fields) {
    json o = file;
    o.update(fields);
    return json::array({o});
  };
  const std::pair<const char*, json> planned_cases[] = {
      {"a file renamed", op({{"type", "文件改名"}, {"target", "借款合同"}, {"value", "a\x01b\nc"}})},
      {"gathered under a name", op({{"type", "归集"}, {"target", "借款合同"}, {"value", "收"}, {"name", "a\tb"}})},
      {"gathered into a folder", op({{"type", "归集"}, {"target", "借款合同"}, {"value", "收\n集"}, {"name", ""}})},
      {"a folder renamed", op({{"type", "文件夹改名"}, {"target", "诉状"}, {"value", "a\x01b\nc.pdf"}})},
      {"a folder renamed with a NUL", op({{"type", "文件夹改名"}, {"target", "诉状"}, {"value", nul}})},
  };
  // A bad name does not fail the plan as a whole. The actions are still listed, each with status
  // "error" and the reason in its note.
  for (const auto& [what, ops] : planned_cases) {
    json planned = plan(ops);
    ASSERT_FALSE(planned["actions"].empty()) << what;
    for (const auto& a : planned["actions"]) {
      EXPECT_EQ(a["status"], "error") << what << ": " << a.dump();
      EXPECT_NE(a["note"].get<std::string>().find(control), std::string::npos) << what << ": " << a.dump();
    }
  }

  // Actions sent back with such names are refused again, and nothing is made.
  const std::string source = (cases_.path() / "甲一_C001" / "借款合同.txt").string();
  const std::string out = output_.string();
  // Marks the action "ok", so that only the apply's own check can refuse it. A folder rename is
  // sent as a move, the others as copies.
  auto action = [&](std::string src, std::string dst, const char* kind) {
    return json{{"case", "P"},       {"case_name", "甲一"}, {"src", src},
                {"dst", dst},        {"status", "ok"},      {"move", std::string(kind) == "文件夹改名"},
                {"external", false}, {"note", ""},          {"op", kind}};
  };
  const std::pair<const char*, json> sent[] = {
      {"a file name", action(source, out + "/收/a\x01b\nc.txt", "归集")},
      {"a folder on the way", action(source, out + "/收\n集/c.txt", "归集")},
      {"a NUL in a file name", action(source, out + "/收/a" + nul + ".txt", "归集")},
      {"a folder renamed", action(out + "/诉状", out + "/a\x01b\nc.pdf", "文件夹改名")},
  };
  for (const auto& [what, a] : sent) {
    json result = apply(json::array({a}));
    EXPECT_EQ(result["done"], 0) << what;
    ASSERT_EQ(result["errors"].size(), 1u) << what << ": " << result.dump();
    EXPECT_NE(result["errors"][0]["error"].get<std::string>().find(control), std::string::npos)
        << what << ": " << result.dump();
  }
  std::vector<std::string> made;
  // The whole tree is walked, because a folder made on the way to a refused file would be just as
  // wrong as the file itself.
  for (const auto& e : fs::recursive_directory_iterator(output_)) made.push_back(e.path().filename().string());
  for (const auto& name : made) {
    EXPECT_EQ(name.find_first_of(std::string("\x01\n\t", 3)), std::string::npos) << name;
  }
  EXPECT_TRUE(fs::is_directory(output_ / "诉状"));
}

// A case folder whose name holds a control character (DEL) makes every
// action that writes below it refused by the apply: the plan marks the same
// actions refused, with the apply's own text, and leaves the others fine.
TEST_F(FileopsRunTest, ThePlanRefusesWhatTheApplyWillRefuseWithTheSameText) {
  const std::string odd = "赵\x7f六_C003";
  // This third case is added after the batch was created. The plan still sees it, which is why
  // three actions are expected.
  write_bytes(cases_.path() / odd / "借款合同.txt", "合同 赵六");
  const json ops = json::array({{{"域", "文件"}, {"type", "文件改名"}, {"target", "借款合同"}, {"value", "合同"}}});
  json planned = plan(ops);
  ASSERT_EQ(planned["actions"].size(), 3u) << planned.dump();
  json refused_by_plan;
  json forced = json::array();  // every action sent as if the plan had found it fine
  for (auto a : planned["actions"]) {
    // Only the source tells the actions apart. The new file name is harmless in each of them; what
    // is refused is the folder the renamed file would lie in.
    const bool below_odd = a["src"].get<std::string>().find(odd) != std::string::npos;
    EXPECT_EQ(a["status"], below_odd ? "error" : "ok") << a.dump();
    if (below_odd) refused_by_plan = a;
    a["status"] = "ok";
    forced.push_back(a);
  }
  ASSERT_TRUE(refused_by_plan.is_object()) << planned.dump();
  // The control character is shown as an escape, four visible characters, so the message itself
  // holds none.
  EXPECT_EQ(refused_by_plan["note"], "文件夹名不能包含控制字符（换行、制表符等）: '赵\\x7f六_C003'")
      << refused_by_plan.dump();

  // The verdict of the plan has been overwritten with "ok", so the apply has to find the bad
  // folder by itself. The two other renames go through beside it.
  json result = apply(forced);
  EXPECT_EQ(result["done"], 2) << result.dump();
  ASSERT_EQ(result["errors"].size(), 1u) << result.dump();
  EXPECT_EQ(result["errors"][0]["error"], refused_by_plan["note"]) << "one check, one text";
  EXPECT_TRUE(fs::exists(cases_.path() / odd / "借款合同.txt")) << "its file stays as it was";
}

// ---------------------------------------------------------------- lists longer than a command line

// A batch of cases with long names, one contract each: its plans are many
// times what one argument may hold.
class FileopsLongListTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kCases = 200;

  void SetUp() override {
    batch_ = testing::per_test_name("长名单-");
    for (std::size_t i = 0; i < kCases; ++i) {
      folders_.push_back(testing::long_name(i));
      write_bytes(cases_.path() / folders_.back() / "借款合同.txt", "合同 " + std::to_string(i));
    }
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  // The mark of action `i` in its note: all marks are of one length.
  static std::string mark(std::size_t i) { return "第" + testing::long_name(i, 0).substr(1) + "项"; }
  fs::path gathered(std::size_t i) const { return output_ / "归集" / (folders_[i] + ".txt"); }
  // Copies case i's contract into 归集/, with a long note that carries its mark.
  json action(std::size_t i, std::size_t note_bytes = 600) const {
    return {{"case", "P" + std::to_string(i)},
            {"case_name", folders_[i]},
            {"src", (cases_.path() / folders_[i] / "借款合同.txt").string()},
            {"dst", gathered(i).string()},
            {"status", "ok"},
            {"move", false},
            {"external", false},
            {"note", mark(i) + testing::long_name(i, note_bytes)},
            {"op", "归集"}};
  }
  json all_actions() const {
    json list = json::array();
    for (std::size_t i = 0; i < kCases; ++i) list.push_back(action(i));
    return list;
  }
  std::vector<split_runs::Part> parts(const json& actions) const {
    // Cuts with the program's own function and the real arguments, so the tests know where the
    // parts begin without fixing numbers that depend on the size limits and the length of the
    // batch name.
    auto cut = split_runs::parts_of(actions.dump(), [this](const std::string& p) { return apply_args(batch_, p); });
    EXPECT_TRUE(cut.ok()) << cut.error();
    return cut.ok() ? cut.value() : std::vector<split_runs::Part>{};
  }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
  std::vector<std::string> folders_;
};

TEST_F(FileopsLongListTest, APlanTooLongForOneRunIsAppliedInPartsAndAnsweredAsOne) {
  CallLog log;
  const json actions = all_actions();
  // More than two arguments' worth of text needs at least three runs, which is what the test needs
  // to see joining and order.
  ASSERT_GT(actions.dump().size(), 2 * arg_limits::kArgumentBytes);
  auto r = h_.call("fileops_apply", {{"batch", batch_}, {"actions", actions.dump()}});
  ASSERT_TRUE(r.ok()) << r.error();
  const json& got = r.value();
  EXPECT_EQ(got["ok"], true);
  EXPECT_EQ(got["done"], kCases);
  EXPECT_EQ(got["skipped"], 0);
  EXPECT_EQ(got["errors"], json::array());
  EXPECT_EQ(got["batch"], batch_);
  ASSERT_EQ(got["detail"].size(), kCases);
  // The answers of several runs are put together into one "detail", and its order has to be that
  // of the actions sent, across the borders between runs.
  for (std::size_t i = 0; i < kCases; ++i) {
    EXPECT_EQ(got["detail"][i], (json{{"ok", true}, {"dst", gathered(i).string()}})) << "in the plan's order";
    EXPECT_EQ(read_bytes(gathered(i)), "合同 " + std::to_string(i));
  }

  auto runs = testing::recorded_runs(log, "atoms.fileops", "apply");
  EXPECT_EQ(runs.size(), parts(actions).size());
  EXPECT_GE(runs.size(), 3u);
  testing::expect_each_fits(runs);
  // Joins the parts that the runs really received. Comparing with the whole list shows in one step
  // that nothing was lost, sent twice or put in another order by the cutting.
  json sent = json::array();
  for (const auto& run : runs) {
    json part = json::parse(run.after("--actions"));
    sent.insert(sent.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sent, actions) << "every action once, in order";

  // The same plan again: every destination exists, none is written twice.
  auto again = h_.call("fileops_apply", {{"batch", batch_}, {"actions", actions.dump()}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["done"], 0);
  EXPECT_EQ(again.value()["skipped"], kCases);
}

TEST_F(FileopsLongListTest, ARunThatEndsMidwayLeavesTheLaterPartsUndoneAndSaysHowFarItGot) {
  const json actions = all_actions();
  const auto cut = parts(actions);
  ASSERT_GE(cut.size(), 3u);
  const std::size_t first = cut[0].items;
  const std::size_t second = cut[1].items;
  CallLog log;
  Outcome r;
  {
    // The second run is killed as it starts, as a crash or a stop would end it.
    testing::ScopedEnv crash("STANDIN_CRASH_ON", mark(first));
    r = h_.call("fileops_apply", {{"batch", batch_}, {"actions", actions.dump()}});
  }
  ASSERT_FALSE(r.ok());
  // With parts of 80, 70 and 50 actions the text would say: the second part (81 to 150) failed,
  // the first 80 are dealt with, the last 50 were not carried out. The message counts from 1,
  // hence the + 1.
  const std::string how_far = "第 2 批（第 " + std::to_string(first + 1) + " 至 " + std::to_string(first + second) +
                              " 项）失败：前 " + std::to_string(first) + " 项已处理，后 " +
                              std::to_string(kCases - first - second) + " 项未执行）";
  EXPECT_NE(r.error().find(how_far), std::string::npos) << r.error();
  EXPECT_EQ(testing::recorded_runs(log, "atoms.fileops", "apply").size(), 2u) << "the third part never ran";
  // The killed run ended before its first action, so exactly the files of the first part exist.
  for (std::size_t i = 0; i < kCases; ++i) EXPECT_EQ(fs::exists(gathered(i)), i < first) << i;

  // A short plan is one run, its text byte for byte.
  const std::string one = "[" + action(first).dump() + "]";
  CallLog short_log;
  auto rest = h_.call("fileops_apply", {{"batch", batch_}, {"actions", one}});
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(rest.value()["done"], 1);
  auto runs = testing::recorded_runs(short_log, "atoms.fileops", "apply");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].after("--actions"), one);
}

// Run 3 of 5 killed: the quiet runner's text, the note, then what runs 1 and
// 2 reported (their counts and each refused action), as the organiser
// reports an apply; what they did stays done.
TEST_F(FileopsLongListTest, AKilledThirdRunTellsWhatTheFirstTwoDid) {
  // Notes long enough that the plan takes four and a half command lines.
  const std::size_t short_notes = all_actions().dump().size();
  // Keeps the subtraction below from wrapping around, as the numbers are unsigned: what is under 4
  // arguments' worth is also under 4.5.
  ASSERT_LT(short_notes, 4 * arg_limits::kArgumentBytes);
  // Spreads what is missing to 4.5 arguments' worth evenly over the notes. If an argument held
  // 100000 bytes and the short plan had 250000, then 450000 - 250000 = 200000, divided by 200
  // cases, gives 1000 more bytes for each note: 1600. Aiming at the middle between 4 and 5 leaves
  // room on both sides for five parts.
  const std::size_t note = 600 + (9 * arg_limits::kArgumentBytes / 2 - short_notes) / kCases;
  json actions = json::array();
  for (std::size_t i = 0; i < kCases; ++i) actions.push_back(action(i, note));
  const auto cut = parts(actions);
  ASSERT_EQ(cut.size(), 5u);
  const std::size_t a = cut[0].items;
  const std::size_t b = cut[1].items;
  const std::size_t c = cut[2].items;
  // One action of each of the first two parts names a source that is gone.
  const std::size_t gone[] = {1, a + 2};
  for (std::size_t i : gone) actions[i]["src"] = (cases_.path() / folders_[i] / "已删除.txt").string();
  // The new file name is three bytes shorter than the old one, so the cut is checked once more
  // before the part sizes taken above are relied on.
  ASSERT_EQ(parts(actions).size(), 5u);
  CallLog log;
  Outcome r;
  {
    // a + b is the index of the first action of the third part, so runs 1 and 2 complete and the
    // third is the one killed.
    testing::ScopedEnv crash("STANDIN_CRASH_ON", mark(a + b));
    r = h_.call("fileops_apply", {{"batch", batch_}, {"actions", actions.dump()}});
  }
  ASSERT_FALSE(r.ok());
  auto n = [](std::size_t v) { return std::to_string(v); };
  auto refused = [&](std::size_t i) {
    return "\n✗ " + folders_[i] + " 归集: 源文件不存在：" + actions[i]["src"].get<std::string>();
  };
  const std::string root = project_root::project_root_path();
  // Compared as a whole, so the order of the pieces counts too. With parts of 45, 44 and 44 it
  // names the third part as 90 to 133, with 89 dealt with before and 67 not carried out after.
  // "已处理" includes the refused actions; the lines for parts 1 and 2 then split it into 44 done and
  // 1 failed, and 43 done and 1 failed.
  EXPECT_EQ(r.error(), "cwd=" + root + "\nPYTHONPATH=" + root + "\n" + "（共 " + n(kCases) +
                           " 项分 5 批执行，第 3 批（第 " + n(a + b + 1) + " 至 " + n(a + b + c) + " 项）失败：前 " +
                           n(a + b) + " 项已处理，后 " + n(kCases - a - b - c) + " 项未执行）" + "\n第 1 批（第 1 至 " +
                           n(a) + " 项）：成功 " + n(a - 1) + " 项，跳过 0 项，失败 1 项" + refused(gone[0]) +
                           "\n第 2 批（第 " + n(a + 1) + " 至 " + n(a + b) + " 项）：成功 " + n(b - 1) +
                           " 项，跳过 0 项，失败 1 项" + refused(gone[1]));
  EXPECT_EQ(testing::recorded_runs(log, "atoms.fileops", "apply").size(), 3u) << "runs 4 and 5 never ran";
  for (std::size_t i = 0; i < kCases; ++i) {
    // What exists is what the first two runs copied, less the two actions whose source was gone.
    EXPECT_EQ(fs::exists(gathered(i)), i < a + b && i != gone[0] && i != gone[1]) << i;
  }
}

TEST_F(FileopsLongListTest, TheChatAndThePlanGetTheirWholeListsByFile) {
  CallLog log;
  json folders = json::array();
  // Three times the number of cases, 600 long names, to be over what one argument holds. These
  // names need not be folders that exist.
  for (std::size_t i = 0; i < 3 * kCases; ++i) folders.push_back(testing::long_name(i));
  ASSERT_GT(folders.dump().size(), arg_limits::kArgumentBytes);
  auto chat = h_.call("fileops_chat", {{"batch", batch_},
                                       {"message", "把全部案件的借款合同复制到「归集」文件夹"},
                                       {"history", "[]"},
                                       {"folders", folders.dump()}});
  ASSERT_TRUE(chat.ok()) << chat.error();
  // The child counts the folders it was given, so an equal number shows that the list was not cut
  // off.
  EXPECT_EQ(chat.value()["folder_count"], folders.size());
  auto lines = testing::run_lines(h_.app);
  // Read before the second chat below, so there is just the one line of the first.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 2000u) << "the console line names the file, not the list";
  EXPECT_NE(lines[0].find("--folders-file "), std::string::npos) << lines[0];
  // The history is wrong while the long list is in order: the failure of the child must come
  // through in the same way when a list is handed over by file.
  auto refused = h_.call("fileops_chat",
                         {{"batch", batch_}, {"message", "m"}, {"history", "{不是 JSON"}, {"folders", folders.dump()}});
  ASSERT_FALSE(refused.ok());
  auto chats = testing::recorded_runs(log, "atoms.fileops", "chat");
  ASSERT_EQ(chats.size(), 2u);
  for (const auto& run : chats) testing::expect_handed_by_file(run, "--folders");

  // Targets of every case among many that are none: the plan sees all of them.
  json targets = json::array();
  // The names that match no case come first and the real ones are added behind them. A list cut
  // short would therefore lose cases, and the plan would no longer equal the one for everyone.
  for (std::size_t i = 0; i < 3 * kCases; ++i) targets.push_back("P" + testing::long_name(i));
  auto everyone = h_.call("fileops_plan", {{"batch", batch_}, {"operations", gather("借款合同", "归集").dump()}});
  ASSERT_TRUE(everyone.ok()) << everyone.error();
  ASSERT_EQ(everyone.value()["actions"].size(), kCases);
  for (const auto& a : everyone.value()["actions"]) targets.push_back(a["case"]);
  auto planned =
      h_.call("fileops_plan",
              {{"batch", batch_}, {"operations", gather("借款合同", "归集").dump()}, {"targets", targets.dump()}});
  ASSERT_TRUE(planned.ok()) << planned.error();
  EXPECT_EQ(planned.value()["actions"], everyone.value()["actions"]);
  // The first of the two plans was made without targets, so only the second has a list to hand
  // over by file.
  auto plans = testing::recorded_runs(log, "atoms.fileops", "plan");
  ASSERT_EQ(plans.size(), 2u);
  testing::expect_handed_by_file(plans[1], "--targets");
  EXPECT_EQ(plans[1].after("--operations"), gather("借款合同", "归集").dump()) << "what fits stays";
}

}  // namespace
}  // namespace wrenby::fileops
