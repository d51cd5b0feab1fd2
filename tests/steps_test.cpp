// The per-case step commands: their module argument lists, and real runs of
// the stand-in step modules through the dispatcher, after which the
// dashboard, the readers and the progress statistics answer differently.
#include <algorithm>
#include <cstring>

#include "case_data_harness.hpp"
#include "commands/steps.hpp"

namespace wrenby::steps {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// Calls the argument builders directly, without a harness or a child. The rows pin down one rule:
// an absent batch leaves the flag out, while an empty batch still yields `--batch` followed by an
// empty argument. Values such as "-x" or " a " stay separate list elements, neither trimmed nor
// quoted.
TEST(StepArgs, EachCommandBuildsItsModulesLine) {
  const std::optional<std::string> none;
  const testing::ArgListCase cases[] = {
      {"extract", extract_args("张三_1", "批"), {"--folder", "张三_1", "--batch", "批"}},
      {"extract without batch", extract_args("补充/赵六", none), {"--folder", "补充/赵六"}},
      {"extract, empty batch", extract_args("a", ""), {"--folder", "a", "--batch", ""}},
      {"ocr", ocr_args("-x", "P1", "批"), {"--folder", "-x", "--party-id", "P1", "--batch", "批"}},
      {"ocr without batch", ocr_args(" a ", "P1", none), {"--folder", " a ", "--party-id", "P1"}},
      {"case step", case_args("P1", "批"), {"--party-id", "P1", "--batch", "批"}},
      {"case step, empty batch", case_args("", ""), {"--party-id", "", "--batch", ""}},
      {"case step without batch", case_args("P1", none), {"--party-id", "P1"}},
      {"sync", sync_args("批"), {"--sync-tables", "--batch", "批"}},
      {"sync without batch", sync_args(none), {"--sync-tables"}},
      {"sync, empty batch", sync_args(""), {"--sync-tables", "--batch", ""}},
      {"set court",
       set_court_args("批", "P1", "某法院"),
       {"--set-court", "--batch", "批", "--party-id", "P1", "--court", "某法院"}},
      {"clear court",
       set_court_args("批", "P1", ""),
       {"--set-court", "--batch", "批", "--party-id", "P1", "--court", ""}},
  };
  // Whole lists are compared, so a changed order or an extra element fails too.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The "[run] " line of each command shows its module and its arguments.
TEST(StepCommands, TheRunLineNamesTheModuleAndPassesAnEmptyBatch) {
  // One harness serves the whole table, so the log of the fake app grows from row to row.
  CommandHarness h;
  struct Case {
    const char* command;
    json args;
    const char* run_tail;  // the [run] line after the interpreter
  };
  // An empty argument shows up as nothing but the space in front of it: a tail ending in "--batch
  // " has an empty batch, and the two spaces before "--party-id" in the set-court row enclose one.
  // The run_ocr row passes a null batch, which must act like an absent one and leave the flag out.
  const Case cases[] = {
      {"run_extract", {{"folder", "F"}, {"batch", ""}}, " -m atoms.extract --folder F --batch "},
      {"run_ocr", {{"folder", "F"}, {"partyId", "P"}, {"batch", nullptr}}, " -m atoms.ocr --folder F --party-id P"},
      {"run_jurisdiction", {{"partyId", "P"}, {"batch", ""}}, " -m atoms.jurisdiction --party-id P --batch "},
      {"run_complaint", {{"partyId", "P"}, {"batch", ""}}, " -m atoms.complaint --party-id P --batch "},
      {"run_evidence_dir", {{"partyId", "P"}, {"batch", ""}}, " -m atoms.evidence_dir --party-id P --batch "},
      {"run_checks", {{"partyId", "P"}, {"batch", ""}}, " -m atoms.checks --party-id P --batch "},
      {"run_storyline", {{"partyId", "P"}, {"batch", ""}}, " -m atoms.storyline --party-id P --batch "},
      {"run_jurisdiction_sync", {{"batch", ""}}, " -m atoms.jurisdiction --sync-tables --batch "},
      {"jurisdiction_set_court",
       {{"batch", ""}, {"partyId", "P"}, {"court", ""}},
       " -m atoms.jurisdiction --set-court --batch  --party-id P --court "},
  };
  for (const auto& c : cases) {
    // The number of lines already logged is the index of the first line this call adds. The
    // ASSERT_GT below makes sure that line exists before it is read.
    const auto before = h.app.payloads("atom:log").size();
    auto got = h.call(c.command, c.args);
    auto lines = h.app.payloads("atom:log");
    ASSERT_GT(lines.size(), before) << c.command;
    const std::string& run = lines[before];
    // rfind with position 0 can match only at the very start, so this is a prefix test; the same
    // idiom returns throughout these tests.
    ASSERT_EQ(run.rfind("[run] ", 0), 0u) << run;
    // The length is tested first because for a shorter line the unsigned subtraction would wrap
    // round and compare would throw instead of failing the expectation.
    EXPECT_TRUE(run.size() >= std::strlen(c.run_tail) &&
                run.compare(run.size() - std::strlen(c.run_tail), std::string::npos, c.run_tail) == 0)
        << run;
    // The module refuses what the back end passed through untouched.
    ASSERT_FALSE(got.ok()) << c.command;
    // The module's own prefix shows that the child ran and refused. An argument refused by the
    // back end would begin with "invalid args" instead, as the next test expects.
    EXPECT_EQ(got.error().rfind("atoms.", 0), 0u) << got.error();
  }
}

// An absent key and an explicit null must both count as missing, as the two rows for "folder"
// show. Each row leaves out one required argument, so the key named in the error is unambiguous.
TEST(StepCommands, RequiredArgumentsAreRefusedBeforeAnyChild) {
  CommandHarness h;
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  const Case cases[] = {
      {"jurisdiction_set_court", {{"partyId", "P"}, {"court", "C"}}, "batch"},
      {"jurisdiction_set_court", {{"batch", "B"}, {"partyId", "P"}}, "court"},
      {"run_ocr", {{"partyId", "P"}}, "folder"},
      {"run_extract", {{"folder", nullptr}}, "folder"},
      {"run_checks", {{"batch", "B"}}, "partyId"},
  };
  for (const auto& c : cases) {
    auto got = h.call(c.command, c.args);
    ASSERT_FALSE(got.ok()) << c.command;
    // The third row, for instance, must start with "invalid args `folder` for command `run_ocr`".
    // What follows that prefix is left open.
    EXPECT_EQ(got.error().rfind(std::string("invalid args `") + c.key + "` for command `" + c.command + "`", 0), 0u)
        << got.error();
  }
  // The fake app is shared by the rows, so this single check after the loop covers every one of
  // them.
  EXPECT_TRUE(h.app.events().empty()) << "a child was started";
}

// ---------------------------------------------------------------- runs of the stand-in

// A batch over a copy of the sample package, with an output folder of its own.
class StepRun : public ::testing::Test {
 protected:
  // This case lies one level below the cases folder. Its relative path, slash included, is both
  // the `folder` argument of the steps and the key by which row_of finds it.
  static constexpr const char* kNested = "补充/赵六_HT2023004";

  // Runs before each test of the fixture. The cases are copied first because the batch is created
  // over that copy, which also keeps the shared sample untouched by the runs.
  void SetUp() override {
    fs::copy(fs::path(WRENBY_RESOURCES) / "sample" / "cases", cases_.path(), fs::copy_options::recursive);
    // The court given here is the batch's default. Later tests expect it whenever a case has no
    // court of its own.
    batch_.emplace(h_, testing::per_test_name("步骤-"),
                   testing::BatchSource{cases_.path(),
                                        {{"jurisdictionBasis", "人工指定"}, {"jurisdictionCourt", "上海金融法院"}}});
    // A constructor has no result to test, so the recorded failures are looked at instead. A fatal
    // failure in SetUp keeps the test body from running without a usable batch.
    ASSERT_FALSE(HasFailure()) << "the batch was not created";
  }

  const std::string& name() const { return batch_->name(); }
  fs::path out() const { return batch_->output(); }
  // Takes `args` by value, so adding the batch leaves the caller's table row unchanged. `args` has
  // to be a JSON object; an empty one will do.
  Outcome step(const char* command, json args) {
    args["batch"] = name();
    return h_.call(command, std::move(args));
  }
  // Reports a failed call without ending the test and gives null in its place. Where the result is
  // then converted to a string, as with party_id, the conversion of null throws and the test ends
  // there.
  json ok(const Outcome& o) {
    EXPECT_TRUE(o.ok()) << o.error();
    return o.ok() ? o.value() : json();
  }
  json dashboard() { return ok(h_.call("inspect_dashboard", {{"output", out().string()}})); }
  json stats() { return ok(h_.call("batch_progress_stats", {{"batch", name()}})); }
  // Compares the relative folder exactly and returns a copy of the row, or null when none matches.
  // The copy stays valid after the board is gone, which the calls with a temporary dashboard rely
  // on.
  json row_of(const json& board, const std::string& folder) {
    for (const auto& r : board["cases"]) {
      if (r.value("folder", "") == folder) return r;
    }
    return json();
  }
  // Readers are addressed by output folder rather than by batch name, so they don't go through
  // step().
  Outcome read(const char* reader, const std::string& pid) {
    return h_.call(reader, {{"partyId", pid}, {"output", out().string()}});
  }

  // Members are destroyed in reverse order: the batch goes first, while the harness it was given
  // and the copied cases still exist.
  CommandHarness h_;
  ScratchDir cases_;
  std::optional<testing::OutputBatch> batch_;
};

// Takes one case through the steps in order and looks at each effect before and after its step. A
// step that set a later step's flag or wrote its result too early would fail here as well.
TEST_F(StepRun, EachStepChangesTheDashboardTheReadersAndTheCounts) {
  json before = dashboard();
  ASSERT_EQ(before["cases"].size(), 4u);
  EXPECT_FALSE(row_of(before, kNested).contains("party_id")) << "no identifier before the extraction";
  EXPECT_EQ(before["config"]["cases_dir"], cases_.path().string());

  json extracted = ok(step("run_extract", {{"folder", kNested}}));
  const std::string pid = extracted["party_id"];
  EXPECT_EQ(extracted["法院省份"], "") << "the sample ledger has no court province";
  auto lines = h_.app.payloads("atom:log");
  // "PROGRESS " is nine characters long, so substr(9) is the JSON after it. The prefix is tested
  // first so that json::parse, which throws on bad input, doesn't see other log lines.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind("PROGRESS ", 0) == 0 && json::parse(l.substr(9)).value("party_id", "") == pid;
  })) << "the page reloads the dashboard on a PROGRESS line with party_id";

  struct Expect {
    const char* command;
    json args;
    const char* flag;    // the dashboard row's flag that turns true
    const char* count;   // the statistics' step that counts one more
    const char* reader;  // the reader that now answers, or nullptr
  };
  // The two rows without a reader produce documents; the tests below open those with inspect_docx
  // and inspect_evidence.
  const Expect steps[] = {
      {"run_ocr", {{"folder", kNested}, {"partyId", pid}}, "has_index", "ocr", "read_index"},
      {"run_jurisdiction", {{"partyId", pid}}, "has_jurisdiction", "jurisdiction", "read_jurisdiction"},
      {"run_complaint", {{"partyId", pid}}, "has_docx", "complaint", nullptr},
      {"run_evidence_dir", {{"partyId", pid}}, "has_evidence", "evidence", nullptr},
      {"run_checks", {{"partyId", pid}}, "has_checks", "checks", "read_checks"},
  };
  json row = row_of(dashboard(), kNested);
  EXPECT_EQ(row["party_id"], pid);
  EXPECT_EQ(row["name"], "赵六");
  EXPECT_EQ(stats()["steps"]["extract"], 1);
  // `row` carries over from the previous round, so the flag is seen as false directly before its
  // own step and then fetched afresh.
  for (const auto& s : steps) {
    EXPECT_EQ(row[s.flag], false) << s.command;
    if (s.reader) {
      EXPECT_FALSE(read(s.reader, pid).ok()) << s.reader;
    }
    // Read before the step so that the check is on the increase by one, not on a fixed total.
    const auto counted = stats()["steps"][s.count].get<int>();
    ok(step(s.command, s.args));
    row = row_of(dashboard(), kNested);
    EXPECT_EQ(row[s.flag], true) << s.command;
    EXPECT_EQ(stats()["steps"][s.count], counted + 1) << s.command;
    if (s.reader) {
      EXPECT_TRUE(read(s.reader, pid).ok()) << s.reader;
    }
  }
  // Kept out of the table because this reader answers with text, whose content is checked too.
  EXPECT_FALSE(read("read_storyline", pid).ok());
  ok(step("run_storyline", {{"partyId", pid}}));
  auto story = read("read_storyline", pid);
  ASSERT_TRUE(story.ok()) << story.error();
  EXPECT_NE(story.value().get<std::string>().find("赵六"), std::string::npos);

  // The three tables carry the case, each row with its identifier.
  json board = dashboard();
  // One row per table although the batch has four case folders: the others have not been
  // extracted.
  for (const char* table : {"basic", "element", "case"}) {
    ASSERT_EQ(board["tables"][table].size(), 1u) << table;
    EXPECT_EQ(board["tables"][table][0]["案件识别码"], pid) << table;
  }
  // No court was set for this case, so the value comes from the batch parameters in SetUp.
  EXPECT_EQ(board["tables"]["case"][0]["管辖法院"], "上海金融法院") << "the batch's default court";
  json checks = ok(read("read_checks", pid));
  EXPECT_EQ(checks["seal"]["status"], "yes");
  EXPECT_EQ(checks["precheck"]["status"], "ok");
  EXPECT_EQ(stats()["case_count"], 1);
}

TEST_F(StepRun, TheDocumentsAreARealWordFileAndARealPdf) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  ok(step("run_complaint", {{"partyId", pid}}));
  ok(step("run_evidence_dir", {{"partyId", pid}}));
  const std::string docx = read_bytes(out() / "民事起诉状" / ("民事起诉状-" + pid + ".docx"));
  // These four bytes open the first entry of a zip archive, the container format of a docx.
  EXPECT_EQ(docx.rfind("PK\x03\x04", 0), 0u) << "a zip package";
  const std::string pdf = read_bytes(out() / "证据目录" / ("证据目录-" + pid + ".pdf"));
  EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);

  json word = ok(h_.call("inspect_docx", {{"partyId", pid}, {"output", out().string()}}));
  const auto& paragraphs = word["paragraphs"];
  ASSERT_FALSE(paragraphs.empty());
  EXPECT_EQ(paragraphs[0], "民事起诉状");
  // dump() writes the array as one UTF-8 string without escaping the Chinese text, so the search
  // doesn't depend on which paragraph holds the name.
  EXPECT_NE(paragraphs.dump().find("被告：赵六"), std::string::npos) << paragraphs.dump();
  json catalogue = ok(h_.call("inspect_evidence", {{"partyId", pid}, {"output", out().string()}}));
  EXPECT_EQ(catalogue["pages"], 1);
  EXPECT_EQ(catalogue["title"], "证据目录（赵六）");
  EXPECT_EQ(catalogue["entries"].size(), 3u) << "one line per material file of the case";
}

TEST_F(StepRun, TheReadersRefuseADocumentLinkedOutOfTheOutputFolder) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  ok(step("run_complaint", {{"partyId", pid}}));
  ok(step("run_evidence_dir", {{"partyId", pid}}));
  ScratchDir outside;
  const std::pair<const char*, fs::path> links[] = {
      {"inspect_docx", fs::path("民事起诉状") / ("民事起诉状-" + pid + ".docx")},
      {"inspect_evidence", fs::path("证据目录") / ("证据目录-" + pid + ".pdf")},
  };
  for (const auto& [reader, rel] : links) {
    const fs::path doc = out() / rel;
    // The document is moved, not replaced, so the link leads to a perfectly readable file. Its
    // place outside the output folder is then the one reason left to refuse it.
    fs::rename(doc, outside.path() / rel.filename());
    fs::create_symlink(outside.path() / rel.filename(), doc);
    auto got = read(reader, pid);
    // The call itself succeeds here; the refusal is in the value, as `ok` false with an `error`
    // text.
    ASSERT_TRUE(got.ok()) << "a refusal is the module's normal result: " << got.error();
    EXPECT_EQ(got.value()["ok"], false) << reader;
    // The message names the link inside the output folder, not the file it points to.
    EXPECT_EQ(got.value()["error"], "路径越出批次输出目录，拒绝: " + doc.string()) << reader;
  }
}

// Covers two cases with different outcomes: a link in place of a single file is replaced and the
// step succeeds, whereas a link in place of the case's folder makes the step fail.
TEST_F(StepRun, NoStepWritesThroughALinkOutOfTheOutputFolder) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  ok(step("run_ocr", {{"folder", kNested}, {"partyId", pid}}));
  const fs::path data = out() / "files" / pid;
  ScratchDir outside;

  // A link standing where the split copies a material file is replaced.
  fs::path material;
  // Any material file will do, so the unspecified order of the directory listing doesn't matter.
  // JSON files are passed over because they are the steps' own records.
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.is_regular_file() && e.path().extension() != ".json") material = e.path();
  }
  ASSERT_FALSE(material.empty());
  const fs::path victim = outside.path() / "victim";
  write_bytes(victim, "keep");
  // The name must be free first, since create_symlink fails on an existing path.
  fs::remove(material);
  fs::create_symlink(victim, material);
  ok(step("run_ocr", {{"folder", kNested}, {"partyId", pid}}));
  // Had the copy followed the link, "keep" would have been overwritten.
  EXPECT_EQ(read_bytes(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(material));

  // The case's data folder itself linked out of the output folder.
  fs::rename(data, outside.path() / "case");
  fs::create_symlink(outside.path() / "case", data);
  // Taken before the run, to show afterwards that the refusal came before anything was written
  // through the link.
  const std::string basic = read_bytes(outside.path() / "case" / "basic.json");
  auto got = step("run_extract", {{"folder", kNested}});
  ASSERT_FALSE(got.ok());
  // Unlike the readers' refusal above, this one is a failed call, with the module's name in front
  // of the message.
  EXPECT_EQ(got.error(), "atoms.extract: 路径越出批次输出目录，拒绝: " + data.string());
  EXPECT_EQ(read_bytes(outside.path() / "case" / "basic.json"), basic);
}

TEST_F(StepRun, TheComplaintNamesTheSavedParties) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  ok(step("run_ocr", {{"folder", kNested}, {"partyId", pid}}));
  // What the parties editor saves: the index's parties with a second
  // defendant and an agent added.
  const fs::path index_path = out() / "files" / pid / "index.json";
  json index = json::parse(read_bytes(index_path));
  index["当事人"]["被告"].push_back({{"类型", "自然人"}, {"名称", "钱七"}, {"证件号", "110101199001011234"}});
  // The outer braces make an array holding one agent object, which is why the last check of this
  // test reads element 0.
  index["当事人"]["代理人"] = {
      {{"类型", "执业律师"}, {"姓名", "孙律师"}, {"电话", "13900000000"}, {"被代理人", {"示例消费金融有限公司"}}}};
  write_bytes(index_path, index.dump());
  ok(step("run_complaint", {{"partyId", pid}}));
  json word = ok(h_.call("inspect_docx", {{"partyId", pid}, {"output", out().string()}}));
  const std::string text = word["paragraphs"].dump();
  EXPECT_NE(text.find("被告：钱七"), std::string::npos) << text;
  EXPECT_NE(text.find("委托诉讼代理人：孙律师"), std::string::npos) << text;
  // The column holds the defendants after the first, so 赵六 must not appear in it.
  EXPECT_EQ(dashboard()["tables"]["basic"][0]["其他被告"], "钱七");

  // A new split keeps the saved parties.
  ok(step("run_ocr", {{"folder", kNested}, {"partyId", pid}}));
  json again = json::parse(read_bytes(index_path));
  // Two means that the added defendant was neither dropped nor entered a second time by the new
  // split.
  EXPECT_EQ(again["当事人"]["被告"].size(), 2u);
  EXPECT_EQ(again["当事人"]["代理人"][0]["姓名"], "孙律师");
}

// Follows a case's own court through three stages: set by hand, kept through a reselection of the
// whole batch, and cleared so that the batch's default applies again.
TEST_F(StepRun, TheCourtSetByHandAndTheReselection) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  ok(step("run_jurisdiction", {{"partyId", pid}}));
  json set = ok(h_.call("jurisdiction_set_court", {{"batch", name()}, {"partyId", pid}, {"court", "北京金融法院"}}));
  EXPECT_EQ(set["court"], "北京金融法院");
  json chosen = ok(read("read_jurisdiction", pid))["selection"];
  EXPECT_EQ(chosen["court"], "北京金融法院");
  EXPECT_EQ(chosen["province"], "北京市") << "the province is the set court's, not the address's";
  EXPECT_EQ(dashboard()["tables"]["case"][0]["个案指定法院"], "北京金融法院");

  // The arguments start empty because this command works on the batch, which step() adds.
  json synced = ok(step("run_jurisdiction_sync", json::object()));
  EXPECT_EQ(synced["case_count"], 1);
  EXPECT_EQ(dashboard()["tables"]["case"][0]["管辖法院"], "北京金融法院")
      << "the case's own court outlives a reselection";

  // An empty court is a valid value that means "clear"; leaving the key out is refused.
  json cleared = ok(h_.call("jurisdiction_set_court", {{"batch", name()}, {"partyId", pid}, {"court", ""}}));
  EXPECT_EQ(cleared["court"], "");
  json back = ok(read("read_jurisdiction", pid))["selection"];
  EXPECT_EQ(back["court"], "上海金融法院");
  // The province has to follow the court back, or the selection would pair Shanghai's court with
  // Beijing.
  EXPECT_EQ(back["province"], "上海市");
  EXPECT_EQ(dashboard()["tables"]["case"][0]["管辖法院"], "上海金融法院");
}

TEST_F(StepRun, RefusalsAndTheFailureKnobAreFailedRuns) {
  const std::string pid = ok(step("run_extract", {{"folder", kNested}}))["party_id"];
  struct Case {
    const char* command;
    json args;
    // A std::string rather than a const char*, because some messages are put together at run time
    // from the batch's name or the case's identifier.
    std::string error;
  };
  // Four different refusals: an identifier with a path in it, a well-formed but unknown one, a
  // folder outside the cases, and an identifier that belongs to another folder. The messages are
  // compared in full.
  const Case cases[] = {
      {"run_checks", {{"partyId", "../x"}}, "atoms.checks: 案件识别码不能包含 / \\ 或 ..: ../x"},
      {"run_checks", {{"partyId", "P000000000000"}}, "atoms.checks: 案件不存在：P000000000000（批次 " + name() + "）"},
      {"run_extract", {{"folder", "../外面"}}, "atoms.extract: 案件目录不存在：../外面（批次 " + name() + "）"},
      {"run_ocr",
       {{"folder", "张三_HT2023001"}, {"partyId", pid}},
       "atoms.ocr: 案件识别码与案件目录不符：" + pid + " / 张三_HT2023001"},
  };
  for (const auto& c : cases) {
    auto got = step(c.command, c.args);
    ASSERT_FALSE(got.ok()) << c.command;
    EXPECT_EQ(got.error(), c.error);
  }
  // The value joins folder and step with "@". The setting lasts until the end of the test, so the
  // complaint run below still has it and shows that it strikes the named step alone.
  testing::ScopedEnv fail("STANDIN_FAIL_FOLDERS", std::string(kNested) + "@checks");
  auto failed = step("run_checks", {{"partyId", pid}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "atoms.checks: 模拟失败：checks 步骤处理出错");
  // This case had no successful checks run before, so a file here could only come from the failed
  // one.
  EXPECT_FALSE(fs::exists(out() / "files" / pid / "checks.json"));
  ok(step("run_complaint", {{"partyId", pid}}));  // another step of the same case still runs
}

// Uses the batch that the list already offers instead of creating one, and therefore needs no
// StepRun fixture.
TEST(SampleBatch, ShowsItsFourCasesOneOfThemNested) {
  CommandHarness h;
  auto listed = h.call("list_batches");
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::string output;
  // Searched by name, so the position in the list and further batches don't matter.
  for (const auto& b : listed.value()["batches"]) {
    if (b["name"] == "示例批次") output = b["output_dir"];
  }
  ASSERT_FALSE(output.empty());
  auto board = h.call("inspect_dashboard", {{"output", output}});
  ASSERT_TRUE(board.ok()) << board.error();
  std::vector<std::string> folders, names;
  for (const auto& r : board.value()["cases"]) {
    folders.push_back(r["folder"]);
    names.push_back(r["name"]);
  }
  // The order is part of the expectation, with the nested case last.
  EXPECT_EQ(folders,
            (std::vector<std::string>{"张三_HT2023001", "李四_HT2023002", "王五_HT2023003", "补充/赵六_HT2023004"}));
  EXPECT_EQ(names, (std::vector<std::string>{"张三", "李四", "王五", "赵六"}));
  auto cases = h.call("list_cases", {{"casesDir", board.value()["config"]["cases_dir"]}});
  ASSERT_TRUE(cases.ok()) << cases.error();
  // The folder listing must agree with the dashboard, in content and in order.
  EXPECT_EQ(cases.value(), json(folders));
}

}  // namespace
}  // namespace wrenby::steps
