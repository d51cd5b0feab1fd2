// A ledger workbook as a spreadsheet program writes it (shared strings with
// rich text and phonetic guides, inline strings, a styles part whose number
// formats make a number a date, a percentage or a currency amount, and the
// sheet tabs in an order of their own) read through the steps as the program
// shows it: in the case tables of the dashboard and in the complaint.
#include <string>
#include <vector>

#include "case_data_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Cell styles of the workbook, by their index in cellXfs.
enum Style {
  kGeneral,
  kDate14,
  kDateSlash,
  kDateChinese,
  kDateTime22,
  kYuan,
  kPercent1,
  kPercent10,
  kText,
  kDate31,
  kPercent9
};

std::string styles_part() {
  // Custom formats get ids from 176 as the program numbers them; the built-in
  // ones (14, 22, 10, 49, 31, 9) have no numFmt entry.
  const int formats[] = {0, 14, 177, 178, 22, 176, 179, 10, 49, 31, 9};
  std::string xfs;
  for (int id : formats) {
    xfs += R"(<xf numFmtId=")" + std::to_string(id) +
           R"(" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)";
  }
  return std::string(kHead) + "<styleSheet xmlns=\"" + kMain + "\">" +
         R"(<numFmts count="4"><numFmt numFmtId="176" formatCode="&quot;¥&quot;#,##0.00"/>)"
         R"(<numFmt numFmtId="177" formatCode="yyyy/m/d;@"/>)"
         R"(<numFmt numFmtId="178" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>)"
         R"(<numFmt numFmtId="179" formatCode="0.0%"/></numFmts>)"
         R"(<fonts count="1"><font><sz val="11"/><name val="等线"/></font></fonts>)"
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
         R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
         R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
         R"(<cellXfs count="11">)" +
         xfs +
         R"(</cellXfs><cellStyles count="1"><cellStyle name="常规" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";
}

// One sheet's rows, with the shared-string table its text cells go to.
class SheetWriter {
 public:
  explicit SheetWriter(std::vector<std::string>& shared) : shared_(shared) {}

  SheetWriter& row() {
    if (!cells_.empty()) close_row();
    ++row_;
    column_ = 0;
    return *this;
  }
  // A shared string; `si` is its <si> content when it is no plain <t>.
  SheetWriter& text(const std::string& value, Style style = kGeneral, const std::string& si = "") {
    shared_.push_back(si.empty() ? "<t>" + value + "</t>" : si);
    return cell(" t=\"s\"", style, "<v>" + std::to_string(shared_.size() - 1) + "</v>");
  }
  SheetWriter& inline_text(const std::string& value) {
    return cell(" t=\"inlineStr\"", kGeneral, "<is><t>" + value + "</t></is>");
  }
  SheetWriter& number(const std::string& value, Style style = kGeneral) {
    return cell("", style, "<v>" + value + "</v>");
  }

  std::string part() {
    if (!cells_.empty()) close_row();
    return std::string(kHead) + "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + rows_ + "</sheetData></worksheet>";
  }

 private:
  SheetWriter& cell(const std::string& kind, Style style, const std::string& inner) {
    const std::string ref = std::string(1, static_cast<char>('A' + column_++)) + std::to_string(row_);
    cells_ += "<c r=\"" + ref + "\"" + (style == kGeneral ? "" : " s=\"" + std::to_string(style) + "\"") + kind + ">" +
              inner + "</c>";
    return *this;
  }
  void close_row() {
    rows_ += "<row r=\"" + std::to_string(row_) + "\">" + cells_ + "</row>";
    cells_.clear();
  }

  std::vector<std::string>& shared_;
  std::string rows_, cells_;
  int row_ = 0, column_ = 0;
};

// A case's ledger row and what the case tables show of it.
struct LedgerCase {
  const char* folder;
  const char* what;
  void (*cells)(SheetWriter&);
  json element;  // the 要素信息 columns read from the ledger
  json basic;    // the 基本信息 columns
};

const LedgerCase kCases[] = {
    {"甲某_K01",
     "a built-in date, a currency format, a fraction's binary tail, one decimal of percent",
     [](SheetWriter& w) {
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

// The workbook: the ledger on the first tab, whose part is sheet2.xml, and a
// notes tab in sheet1.xml after it.
std::string ledger_workbook() {
  std::vector<std::string> shared;
  SheetWriter ledger(shared);
  ledger.row();
  for (const char* header : {"案件ID", "姓名", "身份证号", "手机号", "借款合同编号", "借款日期", "借款金额", "逾期本金",
                             "逾期利息", "合同年利率"})
    ledger.text(header);
  for (const auto& c : kCases) c.cells(ledger.row());
  const std::string ledger_part = ledger.part();
  SheetWriter notes(shared);
  notes.row().inline_text("说明").inline_text("本表仅供参考");
  const std::string notes_part = notes.part();

  std::string strings;
  for (const auto& si : shared) strings += "<si>" + si + "</si>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  return testing::zip_stored({
      {"[Content_Types].xml",
       std::string(kHead) + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)" +
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)" +
           R"(<Default Extension="xml" ContentType="application/xml"/>)" +
           R"(<Override PartName="/xl/workbook.xml" ContentType=")" + type + R"(sheet.main+xml"/>)" +
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" + type + R"(worksheet+xml"/>)" +
           R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType=")" + type + R"(worksheet+xml"/>)" +
           R"(<Override PartName="/xl/styles.xml" ContentType=")" + type + R"(styles+xml"/>)" +
           R"(<Override PartName="/xl/sharedStrings.xml" ContentType=")" + type + R"(sharedStrings+xml"/></Types>)"},
      {"_rels/.rels",
       std::string(kHead) + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           R"(<Relationship Id="rId1" Type=")" + rel + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       std::string(kHead) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
           "http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           R"(<workbookPr defaultThemeVersion="124226"/><sheets>)" +
           R"(<sheet name="台账" sheetId="2" r:id="rId2"/><sheet name="说明" sheetId="1" r:id="rId1"/>)" +
           "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       std::string(kHead) + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           R"(<Relationship Id="rId1" Type=")" + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)" +
           R"(<Relationship Id="rId2" Type=")" + rel + R"(worksheet" Target="worksheets/sheet2.xml"/>)" +
           R"(<Relationship Id="rId3" Type=")" + rel + R"(styles" Target="styles.xml"/>)" +
           R"(<Relationship Id="rId4" Type=")" + rel +
           R"(sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", notes_part},
      {"xl/worksheets/sheet2.xml", ledger_part},
      {"xl/styles.xml", styles_part()},
      {"xl/sharedStrings.xml", std::string(kHead) + "<sst xmlns=\"" + kMain + "\" count=\"" +
                                   std::to_string(shared.size()) + "\" uniqueCount=\"" + std::to_string(shared.size()) +
                                   "\">" + strings + "</sst>"},
  });
}

class LedgerCells : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("台账格式-");
    write_bytes(package_.path() / "台账.xlsx", ledger_workbook());
    for (const auto& c : kCases) write_bytes(package_.path() / "cases" / c.folder / "借款合同.txt", "合同");
    auto created = h_.call("create_batch", {{"name", batch_},
                                            {"casesDir", (package_.path() / "cases").string()},
                                            {"taizhangPath", (package_.path() / "台账.xlsx").string()}});
    ASSERT_TRUE(created.ok()) << created.error();
    output_ = created.value()["batch"]["output_dir"].get<std::string>();
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  CommandHarness h_;
  ScratchDir package_;
  std::string batch_;
  fs::path output_;
};

TEST_F(LedgerCells, EachCellReadsAsTheSpreadsheetShowsIt) {
  auto run = h_.call("run_pipeline", {{"batch", batch_}});
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_EQ(run.value()["failed"], 0) << run.value().dump();
  auto board = h_.call("inspect_dashboard", {{"output", output_.string()}});
  ASSERT_TRUE(board.ok()) << board.error();
  const json& tables = board.value()["tables"];
  ASSERT_EQ(tables["element"].size(), std::size(kCases)) << tables.dump();
  // The rows of a case folder in the two tables.
  auto rows_of = [&](const std::string& folder) {
    json basic, element;
    for (const auto& r : tables["basic"])
      if (r["案件目录"] == folder) basic = r;
    for (const auto& r : tables["element"])
      if (!basic.is_null() && r["案件识别码"] == basic["案件识别码"]) element = r;
    return std::pair{basic, element};
  };
  for (const auto& c : kCases) {
    const auto [basic, element] = rows_of(c.folder);
    ASSERT_FALSE(element.is_null()) << c.folder << " " << tables.dump();
    for (const auto& [column, value] : c.element.items())
      EXPECT_EQ(element[column], value) << c.folder << " " << column << ": " << c.what;
    for (const auto& [column, value] : c.basic.items())
      EXPECT_EQ(basic[column], value) << c.folder << " " << column << ": " << c.what;
  }

  // The complaint names the loan date and the amounts as the ledger shows them.
  auto complaint = h_.call("inspect_docx",
                           {{"output", output_.string()}, {"partyId", rows_of(kCases[0].folder).first["案件识别码"]}});
  ASSERT_TRUE(complaint.ok()) << complaint.error();
  const std::string text = complaint.value()["paragraphs"].dump();
  EXPECT_NE(text.find("2021-03-15，原被告签订编号为JK-01的借款合同"), std::string::npos) << text;
  EXPECT_NE(text.find("偿还借款本金32,150.40元"), std::string::npos) << text;
  EXPECT_NE(text.find("发放借款50,000.00元，年利率15.4%"), std::string::npos) << text;
}

}  // namespace
}  // namespace wrenby
