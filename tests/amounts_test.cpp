// Amounts as a ledger writes them, with a unit, a currency sign, 万 or only
// blanks, and dates with a time close to midnight: each read as the amount or
// day it states and written in the one form of the documents ("30,000.00元")
// in the complaint and the storyline; the dashboard's tables show the ledger's
// text and work the claim total out of it. A claim amount set by a correction
// and a part of the total set by a table rule are read the same way.
#include <string>
#include <vector>

#include "ledger_workbook.hpp"

namespace wrenby {
namespace {

using nlohmann::json;
using testing::CommandHarness;
using testing::SheetWriter;
using enum testing::Style;

// A ledger cell: a shared string, or a number under a style.
struct Cell {
  // Picks the writer call in put(): true stores value as a string, false hands the same characters
  // over as a number. So "30000" can stand for either kind of cell, and the two must be told apart
  // here.
  bool is_text;
  const char* value;
  testing::Style style = kGeneral;
};
Cell text(const char* value) { return {true, value}; }
Cell number(const char* value, testing::Style style = kGeneral) { return {false, value, style}; }

// A ledger row's 逾期本金 and what becomes of it.
struct AmountCase {
  const char* what;
  Cell cell;
  // Equals the cell's own characters, except that a cell of nothing but blanks is expected as an
  // empty string.
  const char* shown;    // the table's 逾期本金
  // Ends in 元 in each case. An amount that is only blanks gives the placeholder （待补）元, and text
  // that states no figure is kept as it stands, with no second 元.
  const char* written;  // the complaint's and the storyline's principal
  // The principal plus 2860.15, to two decimals: -12.5 gives 2847.65. Empty when the principal
  // states no amount, so the interest alone is never passed off as the total.
  const char* total;    // 诉讼标的额, with the interest of 2860.15
};
// Two rows sit on rounding edges. 30000.005 is written 30,000.01元 and its total, 32860.155,
// becomes 32860.16. -0.004 rounds to zero and must lose its minus sign, while the total, 2860.146,
// comes back up to 2860.15.
const AmountCase kAmounts[] = {
    {"a bare number", number("30000"), "30000", "30,000.00元", "32860.15"},
    {"a number under a currency format, half a cent rounding up", number("30000.005", kYuan), "30000.005",
     "30,000.01元", "32860.16"},
    {"thousands separators", text("30,000"), "30,000", "30,000.00元", "32860.15"},
    {"元 after the figure", text("30000元"), "30000元", "30,000.00元", "32860.15"},
    {"万元", text("3万元"), "3万元", "30,000.00元", "32860.15"},
    {"a currency sign", text("¥30,000.00"), "¥30,000.00", "30,000.00元", "32860.15"},
    {"a full-width currency sign after the minus", text("-￥12.5"), "-￥12.5", "-12.50元", "2847.65"},
    {"a fraction of 万 without 元", text("3.5万"), "3.5万", "35,000.00元", "37860.15"},
    {"blanks inside", text("30 000 元"), "30 000 元", "30,000.00元", "32860.15"},
    {"only blanks", text("   "), "", "（待补）元", ""},
    {"only a full-width blank", text("　"), "", "（待补）元", ""},
    {"a negative amount that rounds to zero", text("-0.004"), "-0.004", "0.00元", "2860.15"},
    {"a text that states no amount, with its unit", text("三万元"), "三万元", "三万元", ""},
};

// A ledger row's 借款日期 and the day it reads as.
struct DateCase {
  const char* what;
  Cell cell;
  const char* shown;
};
// The whole part of the serial is the day (45292 is 2024-01-01) and the fraction is the time.
// 0.9999943 of 86400 seconds is 86399.508, which rounds up to midnight; 0.9999942 is 86399.499,
// which rounds down to 23:59:59. The carry into 2024-01-02 is expected only where the format shows
// a time; a date-only format must keep the day the serial lies in.
const DateCase kDates[] = {
    {"23:59:59.5 under a date-only format", number("45292.9999943", kDate14), "2024-01-01"},
    {"a hair before midnight under a date-only format", number("45292.9999999", kDate14), "2024-01-01"},
    {"the same under a custom y/m/d format", number("45292.9999999", kDateSlash), "2024-01-01"},
    {"the same under a date format with quoted 年月日", number("45292.9999999", kDateChinese), "2024-01-01"},
    {"a time that rounds to midnight where the format shows it", number("45292.9999943", kDateTime22),
     "2024-01-02 00:00:00"},
    {"a time that rounds down where the format shows it", number("45292.9999942", kDateTime22), "2024-01-01 23:59:59"},
};

// One row of the ledger: its case folder, its cells and what they read as.
struct LedgerRow {
  std::string folder;
  std::string id;
  Cell date, principal;
  std::string what, date_shown;
  // Not owned. Points at an element of kAmounts or at kPlainAmount, both of which live as long as
  // the program.
  const AmountCase* amount;
};

// Principal for the rows that test a date, so that a failure there comes from the date and not
// from the amount.
const AmountCase kPlainAmount = {"a plain principal", number("30000"), "30000", "30,000.00元", "32860.15"};

// All of one length, so no case's ID is a part of another's folder name.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Each row varies one thing: the M rows pair an odd principal with the plain date 44270
// (2021-03-15), the D rows an odd date with the plain principal. The counter runs on through both
// loops, so the IDs go from M01 to M13 and then from D14 to D19.
std::vector<LedgerRow> ledger_rows() {
  std::vector<LedgerRow> rows;
  int n = 0;
  // Must loop by reference, since the address of the element is kept in the row.
  for (const auto& a : kAmounts) {
    const std::string id = "M" + two_digits(++n);
    rows.push_back({"债务人_" + id, id, number("44270", kDate14), a.cell, a.what, "2021-03-15", &a});
  }
  for (const auto& d : kDates) {
    const std::string id = "D" + two_digits(++n);
    rows.push_back({"债务人_" + id, id, d.cell, kPlainAmount.cell, d.what, d.shown, &kPlainAmount});
  }
  return rows;
}

void put(SheetWriter& w, const Cell& c) {
  if (c.is_text) {
    w.text(c.value, c.style);
  } else {
    w.number(c.value, c.style);
  }
}

// The cells of a row follow the header by position, so a new column needs its cell at the same
// place in the loop below. The loan amount of 50000 and the interest of 2860.15 are the same in
// every row, and the tests expect them as 50,000.00元 and 2,860.15元.
std::string workbook(const std::vector<LedgerRow>& rows) {
  return testing::ledger_workbook([&](SheetWriter& w) {
    w.row();
    for (const char* header : {"案件ID", "姓名", "借款合同编号", "借款日期", "借款金额", "逾期本金", "逾期利息"})
      w.text(header);
    for (const auto& r : rows) {
      w.row().text(r.id).text("债务人").text("JK-" + r.id);
      put(w, r.date);
      w.number("50000", kYuan);
      put(w, r.principal);
      w.number("2860.15");
    }
  });
}

std::vector<std::string> folders_of(const std::vector<LedgerRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.folder);
  return out;
}

class Amounts : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the ledger is processed a single time and the tests share the
  // resulting batch. The harness comes first because the batch is built on it, and teardown
  // deletes them in the reverse order.
  static void SetUpTestSuite() {
    h_ = new CommandHarness;
    batch_ = new testing::LedgerBatch(*h_, "台账金额", workbook(rows_), folders_of(rows_));
    batch_->process();
  }
  static void TearDownTestSuite() {
    delete batch_;
    delete h_;
  }
  // Rules belong to the shared batch, so one left behind would change what the next test reads.
  // The tests also clear inside their loops, but a failed ASSERT leaves the loop early and only
  // this hook still runs.
  void TearDown() override {
    for (const char* domain : {"complaint", "element"}) {
      auto cleared = h_->call("clear_adjust_rules", {{"domain", domain}, {"batch", batch_->name()}});
      EXPECT_TRUE(cleared.ok()) << cleared.error();
    }
  }

  // Asks again on every call, so a caller sees the rules applied so far. Helpers that return a
  // value use EXPECT, because ASSERT compiles only in functions returning void.
  static json dashboard() {
    auto board = h_->call("inspect_dashboard", {{"output", batch_->output().string()}});
    EXPECT_TRUE(board.ok()) << board.error();
    return board.ok() ? board.value()["tables"] : json();
  }
  // The case identifier of a ledger row's case folder.
  static std::string party_id(const json& tables, const LedgerRow& r) {
    // The commands know a case by the identifier in 案件识别码, not by the ledger's ID, so the folder
    // name serves as the link between the two.
    for (const auto& row : tables["basic"])
      if (row["案件目录"] == r.folder) return row["案件识别码"].get<std::string>();
    ADD_FAILURE() << "no case of " << r.folder;
    return "";
  }
  // Gives a null json when no row matches, which is_object() tells apart from a found row.
  static json element_row(const json& tables, const std::string& pid) {
    for (const auto& row : tables["element"])
      if (row["案件识别码"] == pid) return row;
    return json();
  }
  // Reads the document as last generated. The newline after each paragraph keeps a searched phrase
  // from matching across two paragraphs.
  static std::string complaint(const std::string& pid) {
    auto docx = h_->call("inspect_docx", {{"output", batch_->output().string()}, {"partyId", pid}});
    EXPECT_TRUE(docx.ok()) << docx.error();
    std::string text;
    if (docx.ok())
      for (const auto& p : docx.value()["paragraphs"]) text += p.get<std::string>() + "\n";
    return text;
  }
  // Generates the storyline before reading it, so the text belongs to the current state of the
  // batch.
  static std::string storyline(const std::string& pid) {
    auto run = h_->call("run_storyline", {{"partyId", pid}, {"batch", batch_->name()}});
    EXPECT_TRUE(run.ok()) << run.error();
    auto read = h_->call("read_storyline", {{"partyId", pid}, {"output", batch_->output().string()}});
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.value().get<std::string>() : "";
  }
  // Operations travel as serialized JSON text. Party and scope stay null in the call, since the
  // operations built in these tests name their own party. A failed ASSERT returns from this helper
  // alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  static void apply(const char* domain, const json& ops) {
    auto r = h_->call("apply_adjust", {{"domain", domain},
                                       {"batch", batch_->name()},
                                       {"operations", ops.dump()},
                                       {"partyId", nullptr},
                                       {"scope", nullptr}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  static void rerun_complaint(const std::string& pid) {
    auto run = h_->call("run_complaint", {{"partyId", pid}, {"batch", batch_->name()}});
    ASSERT_TRUE(run.ok()) << run.error();
  }

  // Filled from kAmounts, kDates and kPlainAmount during static initialization, so those tables
  // must stay defined above the class.
  inline static const std::vector<LedgerRow> rows_ = ledger_rows();
  inline static CommandHarness* h_ = nullptr;
  inline static testing::LedgerBatch* batch_ = nullptr;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(Amounts, EachLedgerCellReadsAsTheAmountAndDayItStates) {
  const json tables = dashboard();
  for (const auto& r : rows_) {
    SCOPED_TRACE(r.folder + ": " + r.what);
    const std::string pid = party_id(tables, r);
    const json row = element_row(tables, pid);
    ASSERT_TRUE(row.is_object()) << tables.dump();
    EXPECT_EQ(row["逾期本金"], r.amount->shown) << "the table shows the ledger's text";
    EXPECT_EQ(row["诉讼标的额"], r.amount->total);
    EXPECT_EQ(row["借款日期"], r.date_shown);

    const std::string doc = complaint(pid);
    // The closing ；is part of the search, so a doubled unit such as 30,000.00元元；does not match.
    EXPECT_TRUE(has(doc, std::string("判令被告偿还借款本金") + r.amount->written + "；")) << doc;
    EXPECT_TRUE(has(doc, "的利息2,860.15元（")) << doc;
    EXPECT_TRUE(has(doc, "发放借款50,000.00元，")) << doc;
    // For the two rows whose format shows a time, date_shown carries that time, and the complaint
    // is expected to repeat it in full.
    EXPECT_TRUE(has(doc, r.date_shown + "，原被告签订编号为JK-" + r.id)) << doc;

    const std::string story = storyline(pid);
    EXPECT_TRUE(has(story, std::string("尚欠本金 **") + r.amount->written + "**，利息 2,860.15元。")) << story;
    EXPECT_TRUE(has(story, "- " + r.date_shown + "，被告向")) << story;
    EXPECT_TRUE(has(story, "借款 50,000.00元，合同编号")) << story;

    // Catches slips anywhere in the text, not just in the phrases above: a unit added to a value
    // that already had one, a blank left before the unit, and a negative zero.
    for (const std::string& written : {doc, story}) {
      EXPECT_FALSE(has(written, "元元")) << written;
      EXPECT_FALSE(has(written, " 元")) << written;
      EXPECT_FALSE(has(written, "-0.00")) << written;
    }
  }
}

// A claim amount set by a correction rule or by the correction chat, with
// whatever unit it came, is written like the complaint's other amounts.
TEST_F(Amounts, AClaimAmountCorrectionReadsItsUnit) {
  const std::string pid = party_id(dashboard(), rows_.front());
  struct Case {
    const char* what;
    // Held as json so that one table can pass both strings and a bare number through to the rule.
    json value;
    const char* written;
  };
  const Case cases[] = {
      {"元 after the figure", "50000元", "50,000.00元"},
      {"万元", "3万元", "30,000.00元"},
      {"a fraction of 万", "3.5万", "35,000.00元"},
      {"a currency sign and separators", "¥30,000.00", "30,000.00元"},
      {"a JSON number", 50000, "50,000.00元"},
      {"a negative amount that rounds to zero", "-0.004", "0.00元"},
      {"only blanks", "  ", "（待补）元"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(
        apply("complaint",
              json::array({{{"type", "改诉请金额"}, {"target", "本金"}, {"value", c.value}, {"party_id", pid}}})));
    // The rule shows in the document only once the complaint is generated again, so this comes
    // between applying and reading.
    ASSERT_NO_FATAL_FAILURE(rerun_complaint(pid));
    const std::string doc = complaint(pid);
    EXPECT_TRUE(has(doc, std::string("判令被告偿还借款本金") + c.written + "；")) << doc;
    EXPECT_FALSE(has(doc, "元元")) << doc;
    // Each pass starts without rules; otherwise the correction before it would still be in force
    // for the same party.
    auto cleared = h_->call("clear_adjust_rules", {{"domain", "complaint"}, {"batch", batch_->name()}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
  }

  struct Message {
    const char* message;
    const char* written;
  };
  // The second message ends in a full stop, which must not be taken as part of the amount.
  for (const Message& m : {Message{"本金改为3万元", "30,000.00元"}, Message{"本金改成 ¥30,000.00。", "30,000.00元"},
                           Message{"本金改为 3.5万", "35,000.00元"}}) {
    SCOPED_TRACE(m.message);
    auto chat = h_->call("chat_adjust", {{"domain", "complaint"},
                                         {"batch", batch_->name()},
                                         {"message", m.message},
                                         {"history", "[]"},
                                         {"partyId", pid}});
    ASSERT_TRUE(chat.ok()) << chat.error();
    const json ops = chat.value()["operations"];
    ASSERT_EQ(ops.size(), 1u) << chat.value().dump();
    EXPECT_EQ(ops[0]["type"], "改诉请金额");
    // The chat's answer is applied unchanged, so its operations must already be in the form that
    // apply_adjust takes.
    ASSERT_NO_FATAL_FAILURE(apply("complaint", ops));
    ASSERT_NO_FATAL_FAILURE(rerun_complaint(pid));
    const std::string doc = complaint(pid);
    EXPECT_TRUE(has(doc, std::string("判令被告偿还借款本金") + m.written + "；")) << doc;
    auto cleared = h_->call("clear_adjust_rules", {{"domain", "complaint"}, {"batch", batch_->name()}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
  }
}

// A part of 诉讼标的额 set by a table rule with a unit is read as the amount
// it states; one that states none leaves the total empty.
TEST_F(Amounts, TheClaimTotalReadsAPartSetWithAUnit) {
  const std::string pid = party_id(dashboard(), rows_.front());
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> parts;  // column, value
    const char* total;
  };
  // A part not listed keeps its ledger value, 30000 for the principal and 2860.15 for the
  // interest. So an interest of ¥1,000.50 gives 31000.50, while -0.004 with 0元 needs both parts
  // replaced to bring the sum just below zero.
  const Case cases[] = {
      {"元 after the principal", {{"逾期本金", "30000元"}}, "32860.15"},
      {"a fraction of 万", {{"逾期本金", "3.5万"}}, "37860.15"},
      {"a currency sign on the interest", {{"逾期利息", "¥1,000.50"}}, "31000.50"},
      {"parts that add up to less than half a cent below zero", {{"逾期本金", "-0.004"}, {"逾期利息", "0元"}}, "0.00"},
      {"only blanks", {{"逾期本金", "  "}}, ""},
      {"a principal that states no amount", {{"逾期本金", "三万元"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json ops = json::array();
    // All the parts of a case go into one list and are applied together, so the total is read with
    // every part in place.
    for (const auto& [column, value] : c.parts)
      ops.push_back({{"type", "改值"}, {"party_id", pid}, {"column", column}, {"old", nullptr}, {"value", value}});
    ASSERT_NO_FATAL_FAILURE(apply("element", ops));
    const json row = element_row(dashboard(), pid);
    // The column shows the value exactly as the rule set it, unit and blanks included: two blanks
    // stay two blanks here, whereas a blank ledger cell shows as empty. Only the total is worked
    // out from the amount.
    for (const auto& [column, value] : c.parts) EXPECT_EQ(row[column], value) << row.dump();
    EXPECT_EQ(row["诉讼标的额"], c.total) << row.dump();
    auto cleared = h_->call("clear_adjust_rules", {{"domain", "element"}, {"batch", batch_->name()}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
  }
}

}  // namespace
}  // namespace wrenby
