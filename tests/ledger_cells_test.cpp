// A ledger workbook as a spreadsheet program writes it (shared strings with
// rich text and phonetic guides, inline strings, a styles part whose number
// formats make a number a date, a percentage or a currency amount, and the
// sheet tabs in an order of their own) read through the steps as the program
// shows it: in the case tables of the dashboard and in the complaint.
#include <string>
#include <vector>

#include "ledger_workbook.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::SheetWriter;
using enum testing::Style;

// A case's ledger row and what the case tables show of it.
struct LedgerCase {
  // Matched against 案件目录 in the dashboard to find the case's rows; its ending is the case ID in
  // the first cell of the ledger row.
  const char* folder;
  const char* what;
  // A plain function pointer, so the lambdas capture nothing. Each writes one row, cell by cell,
  // in the order of the ledger's headers.
  void (*cells)(SheetWriter&);
  json element;  // the 要素信息 columns read from the ledger
  json basic;    // the 基本信息 columns
};

// Expected values are all strings, because the tables show a cell's formatted text and not its
// stored number.
const LedgerCase kCases[] = {
    {"甲某_K01",
     "a built-in date, a currency format, a fraction's binary tail, one decimal of percent",
     [](SheetWriter& w) {
       // The phonetic guide must not end up in the name: two rich text runs give 甲某 without
       // jiamou. 44270 is day 2021-03-15, 32150.400000000001 loses its binary tail, and 0.154 with
       // one decimal reads 15.4%.
       w.text("K01")
           .text("甲某", kGeneral,
                 R"(<r><t>甲</t></r><r><rPr><b/></rPr><t>某</t></r><rPh sb="0" eb="2"><t>jiamou</t></rPh>)")
           .text("010115198805120011", kText)
           .inline_text("13800000001")
           .text("JK-01")
           .number("44270", kDate14)
           .number("50000", kYuan)
           .number("32150.400000000001", kYuan)
           .number("2860.15")
           .number("0.154", kPercent1);
     },
     {{"借款日期", "2021-03-15"},
      {"借款金额", "50000"},
      {"逾期本金", "32150.4"},
      {"逾期利息", "2860.15"},
      {"合同利率", "15.4%"}},
     {{"被告名称", "甲某"}, {"证件号码", "010115198805120011"}, {"联系电话", "13800000001"}}},
    {"乙某_K02",
     "a custom y/m/d date, two decimals of a built-in percent",
     [](SheetWriter& w) {
       // The phone number is stored as a number here and must come out with all its digits. 0.18
       // keeps the two decimals of its format and reads 18.00%.
       w.text("K02")
           .text("乙某")
           .text("330106199002031234", kText)
           .number("13800000002")
           .text("JK-02")
           .number("44324", kDateSlash)
           .number("30000", kYuan)
           .number("21800")
           .number("1935.6", kYuan)
           .number("0.18", kPercent10);
     },
     {{"借款日期", "2021-05-08"},
      {"借款金额", "30000"},
      {"逾期本金", "21800"},
      {"逾期利息", "1935.6"},
      {"合同利率", "18.00%"}},
     {{"被告名称", "乙某"}, {"证件号码", "330106199002031234"}, {"联系电话", "13800000002"}}},
    {"丙某_K03",
     "a custom date with quoted 年月日, a whole percent",
     [](SheetWriter& w) {
       // The date reads 2021-07-21 although its format spells out 年月日: the tables use one form of
       // date for every date format. 8E4 is 80000 written with an exponent.
       w.text("K03")
           .text("丙某")
           .text("440305198707150022", kText)
           .text("13800000003")
           .text("JK-03")
           .number("44398", kDateChinese)
           .number("8E4", kYuan)
           .number("61234.5")
           .number("5120.8")
           .number("0.15", kPercent9);
     },
     {{"借款日期", "2021-07-21"},
      {"借款金额", "80000"},
      {"逾期本金", "61234.5"},
      {"逾期利息", "5120.8"},
      {"合同利率", "15%"}},
     {{"被告名称", "丙某"}, {"证件号码", "440305198707150022"}, {"联系电话", "13800000003"}}},
    {"丁某_K04",
     "a date with a time of day, a percentage typed as text",
     [](SheetWriter& w) {
       // The half in 44441.5 is twelve hours, so the time is kept after the date. The rate is text
       // and passes through as typed.
       w.text("K04")
           .text("丁某")
           .text("110105199112300033", kText)
           .text("13800000004")
           .text("JK-04")
           .number("44441.5", kDateTime22)
           .number("20000")
           .number("15600")
           .number("1288.3")
           .text("15.4%");
     },
     {{"借款日期", "2021-09-02 12:00:00"},
      {"借款金额", "20000"},
      {"逾期本金", "15600"},
      {"逾期利息", "1288.3"},
      {"合同利率", "15.4%"}},
     {{"被告名称", "丁某"}, {"证件号码", "110105199112300033"}, {"联系电话", "13800000004"}}},
    {"戊某_K05",
     "a built-in East Asian date, text that looks like numbers",
     [](SheetWriter& w) {
       // Text cells keep their leading zeros, thousands comma and trailing decimals, while a
       // numeric 0 reads "0" and not blank.
       w.text("K05")
           .text("戊某")
           .text("000105199112300044", kText)
           .text("013800000005")
           .text("20210005", kText)
           .number("44561", kDate31)
           .text("1,000.00")
           .text("0.50")
           .number("0")
           .number("0.2", kPercent1);
     },
     {{"合同编号", "20210005"},
      {"借款日期", "2021-12-31"},
      {"借款金额", "1,000.00"},
      {"逾期本金", "0.50"},
      {"逾期利息", "0"},
      {"合同利率", "20.0%"}},
     {{"被告名称", "戊某"}, {"证件号码", "000105199112300044"}, {"联系电话", "013800000005"}}},
};

// The ledger of the cases.
std::string ledger_workbook() {
  return testing::ledger_workbook([](SheetWriter& ledger) {
    ledger.row();
    // The order must match the cells each case writes. Some headers differ from the table columns
    // they feed, such as 合同年利率, which is shown as 合同利率.
    for (const char* header : {"案件ID", "姓名", "身份证号", "手机号", "借款合同编号", "借款日期", "借款金额",
                               "逾期本金", "逾期利息", "合同年利率"})
      ledger.text(header);
    for (const auto& c : kCases) c.cells(ledger.row());
  });
}

std::vector<std::string> folders() {
  std::vector<std::string> out;
  for (const auto& c : kCases) out.push_back(c.folder);
  return out;
}

// The order of the members matters: the batch is built with the harness, and `output_` refers to
// what the batch returns, so each must come after the one it uses.
class LedgerCells : public ::testing::Test {
 protected:
  CommandHarness h_;
  testing::LedgerBatch batch_{h_, testing::per_test_name("台账格式-"), ledger_workbook(), folders()};
  const fs::path& output_ = batch_.output();
};

TEST_F(LedgerCells, EachCellReadsAsTheSpreadsheetShowsIt) {
  // Stops the test when a step fails fatally, since the dashboard would have no finished cases to
  // show.
  ASSERT_NO_FATAL_FAILURE(batch_.process());
  auto board = h_.call("inspect_dashboard", {{"output", output_.string()}});
  ASSERT_TRUE(board.ok()) << board.error();
  const json& tables = board.value()["tables"];
  // One row for each case, so a header taken for a case or a dropped row shows up before any
  // column is compared.
  ASSERT_EQ(tables["element"].size(), std::size(kCases)) << tables.dump();
  // The rows of a case folder in the two tables.
  auto rows_of = [&](const std::string& folder) {
    json basic, element;
    for (const auto& r : tables["basic"])
      if (r["案件目录"] == folder) basic = r;
    // The lookup goes by identifier through the basic row. Without that row `element` stays null,
    // so the caller's one check on `element` covers both tables.
    for (const auto& r : tables["element"])
      if (!basic.is_null() && r["案件识别码"] == basic["案件识别码"]) element = r;
    return std::pair{basic, element};
  };
  for (const auto& c : kCases) {
    const auto [basic, element] = rows_of(c.folder);
    ASSERT_FALSE(element.is_null()) << c.folder << " " << tables.dump();
    // Only the listed columns are compared, so a case states just what its own cells are meant to
    // show.
    for (const auto& [column, value] : c.element.items())
      EXPECT_EQ(element[column], value) << c.folder << " " << column << ": " << c.what;
    for (const auto& [column, value] : c.basic.items())
      EXPECT_EQ(basic[column], value) << c.folder << " " << column << ": " << c.what;
  }

  // The complaint names the loan date and the amounts as the ledger shows them.
  auto complaint = h_.call("inspect_docx",
                           {{"output", output_.string()}, {"partyId", rows_of(kCases[0].folder).first["案件识别码"]}});
  ASSERT_TRUE(complaint.ok()) << complaint.error();
  // The paragraphs are searched as one JSON text, so each phrase has to stand unbroken within a
  // single paragraph.
  const std::string text = complaint.value()["paragraphs"].dump();
  EXPECT_NE(text.find("2021-03-15，原被告签订编号为JK-01的借款合同"), std::string::npos) << text;
  // The complaint writes amounts in its own form, with a thousands comma and two decimals: 32150.4
  // in the table is 32,150.40 here.
  EXPECT_NE(text.find("偿还借款本金32,150.40元"), std::string::npos) << text;
  EXPECT_NE(text.find("发放借款50,000.00元，年利率15.4%"), std::string::npos) << text;
}

}  // namespace
}  // namespace wrenby
