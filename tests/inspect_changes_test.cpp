// The dashboard's changes: the edit between two shapes, and the command that
// answers a page's copy with what changed since, through the real dispatcher
// and the stand-in, the batch's case files changed between calls. A copy
// with every answer applied must equal a whole dashboard read at that moment.
#include <functional>
#include <optional>

#include "case_data_harness.hpp"
#include "commands/dashboard_changes.hpp"
#include "commands/dashboard_shape.hpp"
#include "commands/dashboard_versions.hpp"
#include "lib/json_text.hpp"
#include "lib/page_parts.hpp"
#include "lib/raw_json.hpp"

namespace wrenby::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// The page's side of an edit, written for the test from the edit's forms.
json applied(json value, const json& edit) {
  // An edit with `value` replaces the node whole, whatever type the old value had, so nothing of
  // the old one is looked at.
  if (edit.contains("value")) return edit["value"];
  if (edit.contains("keys")) {
    // A null entry deletes its key, and any other entry is itself an edit of what the key holds.
    // Keys the edit does not name keep their old values.
    for (const auto& [key, e] : edit["keys"].items()) {
      if (e.is_null()) {
        value.erase(key);
      } else {
        // A key the copy does not have yet starts from null: a new `totals` sent as a `value` edit
        // simply becomes that value.
        value[key] = applied(value.contains(key) ? value[key] : json(), e);
      }
    }
    return value;
  }
  // What is left is the list form: the new length, and pairs of a position and its new row. Old
  // [r1, r2] with length 3 and rows [[2, r3]] is first laid out as [r1, r2, "hole"] and then
  // becomes [r1, r2, r3].
  const std::size_t length = edit["length"];
  json rows = json::array();
  // A position past the old list that no pair fills stays "hole", so an edit that forgets a row
  // fails the comparison instead of passing unnoticed.
  for (std::size_t i = 0; i < length; ++i) rows.push_back(i < value.size() ? value[i] : json("hole"));
  for (const auto& r : edit["rows"]) rows[r[0].get<std::size_t>()] = r[1];
  return rows;
}

// The old side goes in as its shape alone, the new side also as its values, which the edit has to
// carry. No difference gives an empty optional.
std::optional<json> edit_of(const json& before, const json& after) {
  return edit_between(shape_of(before), shape_of(after), after);
}

// The same with both dashboards read from their text, written with `indent`
// (-1: compact), as the command reads the module's answer.
std::optional<json> edit_of_text(const json& before, const json& after, int indent) {
  const std::string old_text = before.dump(indent);
  const std::string new_text = after.dump(indent);
  auto old_board = shape_of_text(old_text);
  auto new_board = shape_of_text(new_text);
  // ASSERT needs a function that returns void, so the failure is recorded here and a value that is
  // no edit is returned below, before an empty optional could be dereferenced.
  EXPECT_TRUE(old_board && new_board) << old_text.substr(0, 200) << "\n" << new_text.substr(0, 200);
  if (!old_board || !new_board) return json("unread");
  return edit_between(old_board->shape, *new_board);
}

using EditForm = std::function<std::optional<json>(const json&, const json&)>;
// Each case runs through all three forms, so the tree and the text scanner have to agree on what
// changed, and white space between tokens must not count as a change.
const std::pair<const char*, EditForm> kEditForms[] = {
    {"from the tree", edit_of},
    {"from compact text", [](const json& b, const json& a) { return edit_of_text(b, a, -1); }},
    {"from spaced text", [](const json& b, const json& a) { return edit_of_text(b, a, 2); }},
};

// Each case is checked for the result of applying the edit and for the number of case rows it
// carries; the second catches an edit that is right but sends too much.
TEST(DashboardEdit, AppliedToTheOldDashboardGivesTheNewOneAndCarriesOnlyWhatChanged) {
  const json row1 = {{"name", "张三"}, {"party_id", "P1"}, {"has_docx", false}};
  const json row2 = {{"name", "李四"}, {"party_id", "P2"}, {"has_docx", false}};
  const json row3 = {{"name", "王五"}, {"party_id", "P3"}, {"has_docx", true}};
  json row2done = row2;
  row2done["has_docx"] = true;
  // The `case` table is empty on purpose: taking an empty table away must still count as a change,
  // apart from a table that merely has no rows.
  const json base = {{"ok", true},
                     {"cases", {row1, row2}},
                     {"tables", {{"basic", {{{"案件识别码", "P1"}}, {{"案件识别码", "P2"}}}}, {"case", json::array()}}},
                     {"config", {{"cases_dir", "/c"}}}};
  struct Case {
    const char* what;
    json after;
    std::size_t rows_sent;  // rows of `cases` in the edit
  };
  // Replaces or adds one top key on a copy of the base; changes inside `tables` cannot be made
  // this way and are built by hand below.
  auto with = [&](const char* key, json value) {
    json d = base;
    d[key] = std::move(value);
    return d;
  };
  json no_case_table = base;
  no_case_table["tables"].erase("case");
  json one_more_table = base;
  one_more_table["tables"]["element"] = {{{"案件识别码", "P1"}}};
  json no_tables = base;
  no_tables.erase("tables");
  // Rows are matched by position, not by party. A row put in front of two others moves both, so 3
  // are sent, and swapping two sends 2. Dropping the last row needs only a shorter length, so 0
  // are sent.
  const Case cases[] = {
      {"a case changed", with("cases", {row1, row2done}), 1},
      {"a case added", with("cases", {row1, row2, row3}), 1},
      {"a case removed", with("cases", {row1}), 0},
      {"cases reordered", with("cases", {row2, row1}), 2},
      {"a case inserted before the others", with("cases", {row3, row1, row2}), 3},
      {"no case left", with("cases", json::array()), 0},
      {"another config", with("config", {{"cases_dir", "/d"}}), 0},
      {"a top key added", with("totals", {{"ok", 2}}), 0},
      {"a table missing", no_case_table, 0},
      {"a table more", one_more_table, 0},
      {"no tables at all", no_tables, 0},
      {"cases no list", with("cases", "broken"), 0},
  };
  for (const auto& [form, edit_in] : kEditForms) {
    for (const auto& c : cases) {
      auto edit = edit_in(base, c.after);
      ASSERT_TRUE(edit) << form << ": " << c.what;
      EXPECT_EQ(applied(base, *edit), c.after) << form << ": " << c.what << "\n" << edit->dump();
      // `contains` is asked before each lookup because `[]` on an object that is not const would
      // insert the missing key and alter the edit under test.
      const json* cases_edit =
          edit->contains("keys") && (*edit)["keys"].contains("cases") ? &(*edit)["keys"]["cases"] : nullptr;
      // An edit that leaves `cases` alone, or replaces it by a plain `value` such as "broken", has
      // no row list and counts as 0 rows.
      const std::size_t sent = cases_edit && cases_edit->contains("rows") ? (*cases_edit)["rows"].size() : 0;
      EXPECT_EQ(sent, c.rows_sent) << form << ": " << c.what << "\n" << edit->dump();
      // And back again, the other way round.
      auto back = edit_in(c.after, base);
      ASSERT_TRUE(back) << form << ": " << c.what;
      // Going back turns every addition into a removal: the added `totals` has to vanish again,
      // and the string under `cases` has to become a list of two rows.
      EXPECT_EQ(applied(c.after, *back), base) << form << ": " << c.what << "\n" << back->dump();
    }
    EXPECT_FALSE(edit_in(base, base)) << form << ": the same dashboard has no edit";
  }
}

// The scanner may decline a text by returning nothing. Some of the declined texts are no JSON at
// all, like NaN or 01, but others are good JSON it does not take on, like a surrogate pair.
TEST(DashboardEdit, ATextTheShapeCannotReadIsLeftToTheTree) {
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  // A repeated key is declined where an edit addresses values by key, at the top and among the
  // tables. Inside a row it is accepted, since a row is sent whole.
  const Case cases[] = {
      {"a dashboard", R"({"cases":[{"a":1},{"a":"\u00e9\n"}],"tables":{"t":[1]}})", true},
      {"spaces around and inside", " \n{ \"cases\" : [ 1 , 2 ] }\t", true},
      {"a key twice inside a row", R"({"cases":[{"a":1,"a":2}]})", true},
      {"a scalar", "3.5e-2", true},
      {"a top key twice", R"({"cases":[],"cases":[]})", false},
      {"a table twice", R"({"tables":{"t":[],"t":[1]}})", false},
      {"a surrogate escape", R"({"cases":["\ud83d\ude00"]})", false},
      {"a control character in a string", "{\"cases\":[\"a\x01\"]}", false},
      {"NaN", R"({"cases":[NaN]})", false},
      {"a leading zero", R"({"cases":[01]})", false},
      {"cut short", R"({"cases":[{"a":1})", false},
      {"something after it", R"({"cases":[]} x)", false},
      {"nested past the scanner's depth", std::string(70, '[') + std::string(70, ']'), false},
      {"nothing", "  ", false},
  };
  for (const auto& c : cases) {
    // The agreement asked for goes one way only: a text the shape accepts must also parse, while a
    // declined one may be good or bad JSON.
    EXPECT_EQ(shape_of_text(c.text).has_value(), c.read) << c.what;
    // Whatever the shape reads, the reader reads too.
    if (c.read) EXPECT_TRUE(json_text::parse(c.text).ok()) << c.what;
  }
}

TEST(DashboardEdit, ValuesThatPrintAlikeButDifferInTypeAreChanges) {
  // The last pair keeps the row's keys and its set of values and only swaps which key holds which,
  // so a comparison that did not tie each value to its key would miss it.
  const json pairs[][2] = {
      {{{"cases", {{{"n", 1}}}}}, {{"cases", {{{"n", "1"}}}}}},
      {{{"cases", {{{"n", 1}}}}}, {{"cases", {{{"n", 1.5}}}}}},
      {{{"cases", {{{"n", nullptr}}}}}, {{"cases", {{{"n", false}}}}}},
      {{{"cases", {{{"n", json::array()}}}}}, {{"cases", {{{"n", json::object()}}}}}},
      {{{"cases", {{{"a", 1}, {"b", 2}}}}}, {{"cases", {{{"a", 2}, {"b", 1}}}}}},
  };
  for (const auto& [form, edit_in] : kEditForms) {
    for (const auto& [before, after] : pairs) {
      auto edit = edit_in(before, after);
      ASSERT_TRUE(edit) << form << ": " << before.dump() << " → " << after.dump();
      EXPECT_EQ(applied(before, *edit), after) << form;
    }
  }
}

// Follows one long answer from the module's text to the page's copy and on to the next edit, then
// checks the short and the odd answers one by one.
TEST(DashboardWhole, ALongAnswerGoesAsItsTextWithItsVersionAndLaterChangesFollowIt) {
  json board = {{"ok", true}, {"cases", json::array()}, {"tables", {{"basic", json::array()}}}};
  // `has_docx` is true for even rows and false for odd ones; the change made further down relies
  // on that.
  for (int i = 0; i < 2000; ++i) {
    const std::string pid = "P" + std::to_string(i);
    board["cases"].push_back({{"party_id", pid}, {"name", "债务人" + std::to_string(i)}, {"has_docx", i % 2 == 0}});
    board["tables"]["basic"].push_back({{"案件识别码", pid}});
  }
  const std::string text = board.dump();
  // Holds the premise of the test: a text no longer than one piece could be answered as a tree,
  // and the check for raw text would then say nothing.
  ASSERT_GT(text.size(), page_parts::kPieceBytes);
  const std::string folder = "/看板-长";

  Outcome whole = whole_from_text(folder, text);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_TRUE(raw_json::text_of(whole.value())) << "a long answer goes as its text";
  // The version sits inside the raw text, so the answer is parsed back into a tree before it can
  // be read and taken off.
  Outcome read = raw_json::materialized(whole);
  ASSERT_TRUE(read.ok()) << read.error();
  json copy = read.value();
  const std::string version = copy.value(kVersionKey, "");
  EXPECT_FALSE(version.empty());
  // The version was added to the module's answer on the way, so the copy equals the board only
  // once it is removed.
  copy.erase(kVersionKey);
  EXPECT_EQ(copy, board);

  // The module's next answer, read as the changes command reads it, is an
  // edit of the copy the page was given.
  json after = board;
  // Row 7 is odd and was built with `has_docx` false, so this is a real change; on an even row the
  // edit would be empty.
  after["cases"][7]["has_docx"] = true;
  const std::string after_text = after.dump();
  auto later = shape_of_text(after_text);
  ASSERT_TRUE(later);
  // The new shape goes in and the shape held under the page's version comes back in `before`.
  // Folder and version must both be those of the first answer, or there is nothing to compare
  // with.
  Recorded held = record(folder, version, later->shape);
  ASSERT_TRUE(held.before) << "the version given is held";
  auto edit = edit_between(*held.before, *later);
  ASSERT_TRUE(edit);
  EXPECT_EQ(applied(copy, *edit), after);
  // One row of 2000 changed, so one row is sent.
  EXPECT_EQ((*edit)["keys"]["cases"]["rows"].size(), 1u) << edit->dump().substr(0, 300);

  struct Short {
    const char* what;
    std::string text;
    bool versioned;
  };
  // A refusal is no dashboard and gets no version. A text the shape cannot read still gets one, so
  // the page always has something to send with its next request.
  const Short shorts[] = {
      {"a short answer", R"({"cases":[{"a":1}]})", true},
      {"a refusal", R"({"ok":false,"error":"读取失败"})", false},
      {"a text the shape cannot read", R"({"cases":[],"cases":[1]})", true},
      {"a version of its own", R"({"cases":[],"dashboard_version":"x"})", true},
  };
  for (const auto& c : shorts) {
    Outcome o = whole_from_text("/看板-短", c.text);
    ASSERT_TRUE(o.ok()) << c.what << ": " << o.error();
    // Short answers come back as a tree, so the version can be looked up directly, without
    // materializing.
    EXPECT_FALSE(raw_json::text_of(o.value())) << c.what;
    json expected = json::parse(c.text);
    EXPECT_EQ(o.value().contains(kVersionKey), c.versioned) << c.what;
    if (c.versioned) {
      // A version the module wrote itself is overwritten: the page must be given the one issued
      // here, not "x".
      EXPECT_NE(o.value()[kVersionKey], "x") << c.what;
      json without = o.value();
      without.erase(kVersionKey);
      // Does nothing for the texts without the key; it matters for the one that brought its own
      // version.
      expected.erase(kVersionKey);
      EXPECT_EQ(without, expected) << c.what;
    } else {
      EXPECT_EQ(o.value(), expected) << c.what;
    }
  }
  // A text that is cut short comes back as a failure, not as an exception. Only the prefix is
  // compared, since the rest is the parser's wording.
  Outcome broken = whole_from_text("/看板-坏", R"({"cases":[)");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("解析 RESULT 失败: ", 0), 0u) << broken.error();
}

// ---------------------------------------------------------------- through the dispatcher

// A processed batch over a copy of the sample cases, whose files each test changes.
class DashboardChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(WRENBY_RESOURCES) / "sample" / "cases", cases_.path(), fs::copy_options::recursive);
    batch_.emplace(h_, testing::per_test_name("看板变化-"), testing::BatchSource{cases_.path()});
    batch_->process();
    // A failed ASSERT inside a helper returns from that helper only, so the failure is looked for
    // here to stop the test before it works on a half-made batch.
    ASSERT_FALSE(HasFailure()) << "the batch was not made";
  }

  std::string output() const { return batch_->output().string(); }

  // A failed call is recorded and gives null, which has no keys, so the checks that follow fail as
  // well.
  json ok(const char* command, const json& args) {
    auto r = h_.call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    return r.ok() ? r.value() : json();
  }

  // A whole dashboard as the page takes it: the answer without its version.
  json whole(std::string* version = nullptr) {
    json board = ok("inspect_dashboard", {{"output", output()}});
    EXPECT_TRUE(board.contains(kVersionKey)) << board.dump().substr(0, 200);
    // Each whole read issues a new version; a caller that passes no pointer still causes one to be
    // recorded for the folder.
    if (version) *version = board.value(kVersionKey, "");
    board.erase(kVersionKey);
    return board;
  }

  // An empty `folder` means the batch's own output.
  json changes(const std::string& since, const std::string& folder = "") {
    return ok("inspect_dashboard_changes", {{"output", folder.empty() ? output() : folder}, {"since", since}});
  }

  fs::path data(const std::string& pid) const { return batch_->output() / "files" / pid; }

  // Members are destroyed in reverse order, so the batch goes before the harness and the case
  // folder it was made from.
  CommandHarness h_;
  ScratchDir cases_;
  std::optional<testing::OutputBatch> batch_;
};

TEST_F(DashboardChanges, ACopyKeptUpByChangesEqualsTheWholeDashboardAfterEveryChangeOfTheFiles) {
  const std::string zhang = batch_->party_id_of("张三");
  const std::string li = batch_->party_id_of("李四");
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other in this order: the extra data folder is copied while its source
  // still has basic.json, and the last step removes what that copy added.
  const Step steps[] = {
      {"nothing changed", [] {}},
      {"a case's checks gone", [&] { fs::remove(data(zhang) / "checks.json"); }},
      {"a debtor renamed in a case's data",
       [&] {
         json basic = json::parse(read_bytes(data(li) / "basic.json"));
         basic["被告名称"] = "李四改";
         write_bytes(data(li) / "basic.json", basic.dump());
       }},
      {"a case data folder without a case folder added",
       [&] { fs::copy(data(zhang), data("ZZ-额外"), fs::copy_options::recursive); }},
      {"a case folder added before the others",
       [&] {
         fs::copy(cases_.path() / "张三_HT2023001", cases_.path() / "丁一_HT2023000", fs::copy_options::recursive);
         // The two steps that change the list of case folders set different times, 1000 here and
         // 2000 later, so the folder's time differs after each.
         testing::set_folder_time(cases_.path(), 1000);
       }},
      {"a case's basic data gone: its table rows with it", [&] { fs::remove(data(zhang) / "basic.json"); }},
      {"a case folder removed",
       [&] {
         fs::remove_all(cases_.path() / "李四_HT2023002");
         testing::set_folder_time(cases_.path(), 2000);
       }},
      {"the extra data folder removed", [&] { fs::remove_all(data("ZZ-额外")); }},
  };

  std::string version;
  json copy = whole(&version);
  ASSERT_FALSE(version.empty());
  std::size_t changed = 0;
  for (const auto& s : steps) {
    const json before = copy;
    s.change();
    json answer = changes(version);
    // `since` repeated in the answer marks it as an edit of the copy with that version; a whole
    // dashboard comes without it.
    ASSERT_EQ(answer.value("since", ""), version) << s.what << ": not answered as changes\n"
                                                  << answer.dump().substr(0, 300);
    ASSERT_FALSE(answer.contains("dashboard")) << s.what;
    // The version moves on even when nothing changed.
    ASSERT_NE(answer.value("version", ""), version) << s.what;
    // Null means the copy is already up to date, so it is kept and the step is not counted.
    if (!answer["changes"].is_null()) copy = applied(copy, answer["changes"]);
    changed += answer["changes"].is_null() ? 0 : 1;
    // The whole dashboard read now; it also replaces the version the copy is held under.
    EXPECT_EQ(copy, whole(&version)) << s.what;
    // Null is required exactly when nothing differs: an edit that changes nothing is as wrong here
    // as a missing one.
    EXPECT_EQ(answer["changes"].is_null(), copy == before) << s.what;
    // The answer carries the cases at the positions that changed, no others.
    std::size_t moved = 0;
    // Counts the positions whose row is new or different. Positions lost at the end are not
    // counted, as the shorter length alone removes them.
    for (std::size_t i = 0; i < copy["cases"].size(); ++i) {
      moved += i >= before["cases"].size() || before["cases"][i] != copy["cases"][i];
    }
    const json& edit = answer["changes"];
    // The edit is null when nothing changed, and a const null cannot be indexed, so its type is
    // checked first.
    const bool cases_edited = edit.is_object() && edit["keys"].contains("cases");
    ASSERT_EQ(cases_edited, before["cases"] != copy["cases"]) << s.what;
    if (cases_edited) {
      EXPECT_EQ(edit["keys"]["cases"]["rows"].size(), moved) << s.what;
    }
  }
  // Guards the steps themselves: one that left the dashboard as it was would prove nothing about
  // edits.
  EXPECT_EQ(changed, std::size(steps) - 1) << "every step but the first changed the dashboard";
}

TEST_F(DashboardChanges, AVersionNotHeldForTheFolderGetsTheWholeDashboardUnderANewVersion) {
  std::string first;
  const json board = whole(&first);
  std::string second;
  whole(&second);
  ASSERT_NE(first, second) << "each answer has a version of its own";
  // Now two whole reads have followed `first` but only one has followed `second`, which is why
  // `second` serves for the case of another folder.
  whole();

  ScratchDir other_output;
  struct Case {
    const char* what;
    std::string since;
    std::string folder;
  };
  const Case cases[] = {
      {"a version two later whole reloads replaced", first, ""},
      {"no version at all", "", ""},
      {"a version never given", "no-such-version", ""},
      {"the version of another folder", second, other_output.path().string()},
  };
  for (const auto& c : cases) {
    json answer = changes(c.since, c.folder);
    ASSERT_TRUE(answer.contains("dashboard")) << c.what << ": " << answer.dump().substr(0, 300);
    EXPECT_FALSE(answer.contains("since")) << c.what;
    // The other folder is an empty scratch folder with a dashboard of its own, so only the batch's
    // answers are compared with `board`.
    if (c.folder.empty()) {
      EXPECT_EQ(answer["dashboard"], board) << c.what;
    }
    // The version answered is the one held now: changes follow from it.
    json next = changes(answer["version"], c.folder);
    EXPECT_EQ(next.value("since", ""), answer["version"]) << c.what;
    EXPECT_TRUE(next["changes"].is_null()) << c.what << ": " << next.dump().substr(0, 300);
  }
}

// A run's closing reload starts from the copy shown while a reload it overtook
// is still under way; either may end first, and the page keeps the closing one.
TEST_F(DashboardChanges, TwoReloadsFromOneCopyAreBothAnsweredAsChangesInEitherOrder) {
  const std::string zhang = batch_->party_id_of("张三");
  for (bool overtaken_ends_first : {true, false}) {
    // Each round starts from a fresh whole read, because the round before changed the files and
    // the versions.
    std::string shown;
    const json copy = whole(&shown);
    fs::remove(data(zhang) / "checks.json");
    json overtaken = changes(shown);
    // Asks from the same version again: the answer just given recorded a newer one, and that must
    // not push out the version both reloads started from.
    json closing = changes(shown);
    // The calls themselves run one after the other; swapping the answers makes the closing reload
    // the one answered first.
    if (!overtaken_ends_first) std::swap(overtaken, closing);
    for (const json* answer : {&overtaken, &closing}) {
      ASSERT_EQ(answer->value("since", ""), shown) << answer->dump().substr(0, 300);
      ASSERT_FALSE((*answer)["changes"].is_null());
    }
    // The page applies the closing reload's answer and drops the other one;
    // its next reload is answered from that copy.
    const json kept = applied(copy, closing["changes"]);
    // In the swapped round another version was recorded after the closing one, which must still be
    // held.
    json next = changes(closing["version"]);
    EXPECT_EQ(next.value("since", ""), closing["version"]) << "order " << overtaken_ends_first;
    EXPECT_TRUE(next["changes"].is_null()) << next.dump().substr(0, 300);
    EXPECT_EQ(kept, whole()) << "order " << overtaken_ends_first;
    // Puts a file back so that the second round has one to remove. Its content need not match the
    // old one, as that round reads its own copy first.
    write_bytes(data(zhang) / "checks.json", "{}");
  }
}

TEST_F(DashboardChanges, AFailedReadAnswersItsFailureAndKeepsTheVersionHeld) {
  std::string version;
  whole(&version);
  // Without `since` the command is refused by the name of the argument, before any question of
  // versions.
  auto refused = h_.call("inspect_dashboard_changes", {{"output", output()}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("invalid args `since` for command `inspect_dashboard_changes`", 0), 0u)
      << refused.error();
  // A module that refuses is answered unchanged; one that prints no RESULT is the runner's failure.
  {
    testing::ScopedEnv refusing("STANDIN_RESULT_MODE", "ok-false-error");
    json answer = changes(version);
    // The module's refusal is a successful call whose body says `ok` false; the exact comparison
    // shows that no version or changes were added to it.
    EXPECT_EQ(answer, json({{"ok", false}, {"error", "模拟失败（STANDIN_RESULT_MODE）"}}));
  }
  {
    testing::ScopedEnv silent("STANDIN_RESULT_MODE", "none");
    auto failed = h_.call("inspect_dashboard_changes", {{"output", output()}, {"since", version}});
    EXPECT_FALSE(failed.ok()) << failed.value().dump().substr(0, 200);
  }
  // Both settings ended with their blocks, so this read works again. It is answered from the same
  // version with no changes, so neither failure replaced what was held.
  json answer = changes(version);
  EXPECT_EQ(answer.value("since", ""), version) << answer.dump().substr(0, 300);
  EXPECT_TRUE(answer["changes"].is_null());
}

}  // namespace
}  // namespace wrenby::dashboard
