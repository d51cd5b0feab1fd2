// A ledger workbook as a spreadsheet program writes it: shared strings (rich
// text and phonetic guides among them), inline strings, a styles part whose
// number formats make a number a date, a percentage or a currency amount,
// and the sheet tabs in an order of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "case_data_harness.hpp"

namespace wrenby::testing {

inline constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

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

inline std::string styles_part() {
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

// The workbook: the ledger on the first tab, whose part is sheet2.xml, and a
// notes tab in sheet1.xml after it. `fill` writes the ledger's rows, its
// header row first.
inline std::string ledger_workbook(const std::function<void(SheetWriter&)>& fill) {
  std::vector<std::string> shared;
  SheetWriter ledger(shared);
  fill(ledger);
  const std::string ledger_part = ledger.part();
  SheetWriter notes(shared);
  notes.row().inline_text("说明").inline_text("本表仅供参考");
  const std::string notes_part = notes.part();

  std::string strings;
  for (const auto& si : shared) strings += "<si>" + si + "</si>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  return zip_stored({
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

// A batch of the stand-in over case folders of its own, each holding a
// contract, and the ledger workbook `workbook`; deleted again with its output.
class LedgerBatch {
 public:
  LedgerBatch(CommandHarness& h, std::string name, const std::string& workbook, const std::vector<std::string>& folders)
      : h_(h), name_(std::move(name)) {
    write_bytes(package_.path() / "台账.xlsx", workbook);
    for (const auto& folder : folders) write_bytes(package_.path() / "cases" / folder / "借款合同.txt", "合同");
    auto created = h_.call("create_batch", {{"name", name_},
                                            {"casesDir", (package_.path() / "cases").string()},
                                            {"taizhangPath", (package_.path() / "台账.xlsx").string()}});
    EXPECT_TRUE(created.ok()) << created.error();
    if (created.ok()) output_ = created.value()["batch"]["output_dir"].get<std::string>();
  }
  ~LedgerBatch() { h_.call("delete_batch", {{"batch", name_}, {"withRules", true}, {"withOutput", true}}); }
  LedgerBatch(const LedgerBatch&) = delete;
  LedgerBatch& operator=(const LedgerBatch&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& output() const { return output_; }

  // Runs every step over the cases.
  void process() {
    auto run = h_.call("run_pipeline", {{"batch", name_}});
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(run.value()["failed"], 0) << run.value().dump();
  }

 private:
  CommandHarness& h_;
  ScratchDir package_;
  std::string name_;
  std::filesystem::path output_;
};

}  // namespace wrenby::testing
