// The stand-in's document corrections through the real dispatcher: the
// complaint, the evidence catalogue and the materials of a processed batch;
// the hint examples, the previews with rules applied, the steps that lay the
// rules over what they write, and the file operations of the materials.
#include "case_data_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::write_bytes;

// The harness `h_` and the processed batch `batch_` are static and shared by the tests of this
// suite, which is why the helpers can be static. A rule stored by one test would therefore be seen
// by the next unless it is cleared.
class DocumentCorrectionsTest : public testing::ProcessedBatchSuite<DocumentCorrectionsTest> {
 public:
  static constexpr const char* kBatch = "文书调整批次";

 protected:
  // Clears the rules of all three domains, for this batch and for the global scope "全局", since a
  // rule may be stored in either. It removes no files itself, so what a test writes into a case
  // folder must not upset the others.
  void TearDown() override {
    for (const char* domain : {"complaint", "evidence", "material"}) {
      for (const char* batch : {kBatch, "全局"})
        EXPECT_EQ(call("clear_adjust_rules", domain, {{"batch", batch}})["ok"], true);
    }
  }
  // Takes the arguments by value to add the domain and, unless the caller named one, the batch. A
  // failed call is reported here and gives null; a result with "ok" false is still a successful
  // call, and the caller must check for it.
  static json call(const char* command, const std::string& domain, json args) {
    args["domain"] = domain;
    if (!args.contains("batch")) args["batch"] = kBatch;
    auto r = h_->call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    return r.ok() ? r.value() : json();
  }
  static json preview(const std::string& domain, const std::string& pid) {
    return call("preview_adjust", domain, {{"partyId", pid}});
  }
  // The operations travel as JSON text inside the arguments, hence the `dump`. Without a `pid`
  // both it and the scope are sent as null.
  static json apply(const std::string& domain, const json& ops, const json& pid = nullptr,
                    const json& scope = nullptr) {
    return call("apply_adjust", domain, {{"operations", ops.dump()}, {"partyId", pid}, {"scope", scope}});
  }
  // Reads "文件名", the key of the evidence rows; material rows carry their name under "文件" and would
  // not work here.
  static std::vector<std::string> names(const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["文件名"].get<std::string>());
    return out;
  }
  static fs::path folder(const std::string& pid) { return batch_->output() / "files" / pid; }
};

TEST_F(DocumentCorrectionsTest, TheHintExamplesAreUnderstood) {
  struct Case {
    const char* domain;
    const char* message;
    const char* type;
    json target;
  };
  // The target is a single text, except where a message names two documents to join, when it is an
  // array in the order they were named.
  const Case cases[] = {
      {"complaint", "把「未还代偿款项」改成「代偿款项」", "替换文案", "未还代偿款项"},
      {"complaint", "民族提取错了，应该是壮族", "纠正提取值", "民族"},
      {"complaint", "本金改成 15000.00", "改诉请金额", "本金"},
      {"complaint", "删掉含「调解」的段落", "删除段落", "调解"},
      {"evidence", "把人脸照片的证明事项改成XXX", "证明事项", "人脸照片"},
      {"evidence", "身份证放第一项", "顺序", "身份证"},
      {"evidence", "借款合同和委托担保合同合并为一行", "合并", json::array({"借款合同", "委托担保合同"})},
      {"material", "把身份证的证明事项改成XXX", "证明事项", "身份证"},
      {"material", "排除证据目录", "排除", "证据目录"},
      {"material", "把放款凭证改名叫放款凭证（银行）", "改名", "放款凭证"},
      {"material", "把借款合同和委托担保合同合并成合同文件", "拆分合并", json::array({"借款合同", "委托担保合同"})},
      {"material", "把借款合同第1页单独拆出来", "拆分抽页", "借款合同"},
  };
  for (const auto& c : cases) {
    json r = call("chat_adjust", c.domain, {{"message", c.message}, {"history", "[]"}, {"partyId", nullptr}});
    // Stops the test on any other count, because the next lines index the first operation.
    ASSERT_EQ(r["operations"].size(), 1u) << c.message << " " << r.dump();
    EXPECT_EQ(r["operations"][0]["type"], c.type) << c.message;
    EXPECT_EQ(r["operations"][0]["target"], c.target) << c.message;
  }
  // A greeting asks for no correction and must give an empty array, not null or a guessed
  // operation.
  json other = call("chat_adjust", "evidence", {{"message", "你好"}, {"history", "[]"}});
  EXPECT_EQ(other["operations"], json::array());
}

TEST_F(DocumentCorrectionsTest, AComplaintReplacementIsSimulatedThenWrittenByTheStep) {
  const std::string pid = batch_->party_id_of("张三");
  json before = preview("complaint", pid);
  const std::string text = before["text"].get<std::string>();
  // The phrase has to be there beforehand, or the replacement would have nothing to match and the
  // rest would prove nothing.
  ASSERT_NE(text.find("经催收仍未清偿"), std::string::npos) << text;
  EXPECT_EQ(before["matched"], json::array());

  // One rule of each sort: a replacement can be shown in the preview at once, while a paragraph
  // removal is listed under "need_regen" and leaves the text as it is until the step runs.
  apply("complaint", json::array({{{"type", "替换文案"}, {"target", "经催收仍未清偿"}, {"value", "经多次催收仍未清偿"}},
                                  {{"type", "删除段落"}, {"target", "诉讼费用"}}}));
  json simulated = preview("complaint", pid);
  EXPECT_EQ(simulated["matched"].size(), 1u);
  EXPECT_NE(simulated["text"].get<std::string>().find("经多次催收仍未清偿"), std::string::npos);
  ASSERT_EQ(simulated["need_regen"].size(), 1u) << "the paragraph removal waits for the step";
  EXPECT_NE(simulated["text"].get<std::string>().find("诉讼费用"), std::string::npos);

  auto run = h_->call("run_complaint", {{"partyId", pid}, {"batch", kBatch}});
  ASSERT_TRUE(run.ok()) << run.error();
  json after = preview("complaint", pid);
  // The rules are still stored. They match nothing because the written text no longer holds the
  // old phrase: the new wording puts "多次" in the middle of it, so it does not contain the target.
  EXPECT_EQ(after["matched"], json::array()) << "nothing left to simulate";
  EXPECT_EQ(after["need_regen"], json::array());
  EXPECT_NE(after["text"].get<std::string>().find("经多次催收仍未清偿"), std::string::npos);
  EXPECT_EQ(after["text"].get<std::string>().find("诉讼费用"), std::string::npos);
}

// An amount a correction writes takes the form of the complaint's other
// amounts: thousands separators and two decimals.
TEST_F(DocumentCorrectionsTest, ACorrectedClaimAmountIsWrittenLikeTheOthers) {
  const std::string pid = batch_->party_id_of("张三");
  struct Case {
    const char* message;
    const char* written;
    const char* untouched;
  };
  // Whatever form the user types, the result has two decimals and separators: 1234567.8 becomes
  // 1,234,567.80, and 2,860 is read with its comma and becomes 2,860.00. 0.005 is rounded up to
  // 0.01. `untouched` is the other claimed amount, which must stay.
  const Case cases[] = {
      {"本金改成 30000.00", "判令被告偿还借款本金30,000.00元", "的利息2,860.15元"},
      {"本金改为1234567.8元", "判令被告偿还借款本金1,234,567.80元", "的利息2,860.15元"},
      {"利息改成 2,860", "支付截至起诉之日的利息2,860.00元", "借款本金32,150.40元"},
      {"本金改成 0.005", "判令被告偿还借款本金0.01元", "的利息2,860.15元"},
  };
  for (const auto& c : cases) {
    json chat = call("chat_adjust", "complaint", {{"message", c.message}, {"history", "[]"}, {"partyId", pid}});
    ASSERT_EQ(chat["operations"].size(), 1u) << c.message << " " << chat.dump();
    // The parsed operations go in unchanged, so this also shows that what the chat returns is
    // accepted by the apply command.
    apply("complaint", chat["operations"]);
    auto run = h_->call("run_complaint", {{"partyId", pid}, {"batch", kBatch}});
    ASSERT_TRUE(run.ok()) << run.error();
    const std::string text = preview("complaint", pid)["text"].get<std::string>();
    EXPECT_NE(text.find(c.written), std::string::npos) << c.message << "\n" << text;
    EXPECT_NE(text.find(c.untouched), std::string::npos) << c.message << "\n" << text;
    // The sum paid out is a fact of the case, not a claim, so no correction of principal or
    // interest may alter it.
    EXPECT_NE(text.find("发放借款50,000.00元"), std::string::npos) << text;
    // Without this the next row would start with the earlier correction: the third one expects the
    // principal back at 32,150.40 after two rows have changed it.
    call("clear_adjust_rules", "complaint", {{"batch", kBatch}});
  }
}

TEST_F(DocumentCorrectionsTest, CatalogueRowsMergeExcludeAndRestore) {
  const std::string pid = batch_->party_id_of("李四");
  const auto plain = names(preview("evidence", pid)["rows"]);
  // Three rows are named by the rules below, and a fourth makes sure an untouched one remains.
  ASSERT_GE(plain.size(), 4u);
  apply("evidence",
        json::array({{{"type", "合并"}, {"target", json::array({plain[0], plain[1]})}, {"value", "合同一组"}},
                     {{"type", "排除"}, {"target", plain[2]}}}));
  json merged = preview("evidence", pid);
  // Merging two rows into one takes away one row and the exclusion another, so six rows would
  // become four.
  ASSERT_EQ(merged["rows"].size(), plain.size() - 2);
  EXPECT_EQ(merged["rows"][0]["文件名"], "合同一组");
  EXPECT_EQ(merged["rows"][0]["成员"], json::array({plain[0], plain[1]}));
  EXPECT_EQ(merged["rows"][0]["source"], "已调整");
  EXPECT_EQ(merged["excluded"], json::array({{{"filename", plain[2]}}}));
  // The numbers are given anew after merging and excluding, from 1 without gaps.
  for (std::size_t i = 0; i < merged["rows"].size(); ++i) EXPECT_EQ(merged["rows"][i]["序号"], i + 1);

  apply("evidence", json::array({{{"type", "恢复"}, {"target", plain[2]}}}));
  json restored = preview("evidence", pid);
  EXPECT_EQ(restored["excluded"], json::array());
  // Restoring undoes the exclusion alone; the merge still holds, so the list is one shorter than
  // at the start.
  EXPECT_EQ(restored["rows"].size(), plain.size() - 1);

  auto run = h_->call("run_evidence_dir", {{"partyId", pid}, {"batch", kBatch}});
  ASSERT_TRUE(run.ok()) << run.error();
  auto catalogue = h_->call("inspect_evidence", {{"output", batch_->output().string()}, {"partyId", pid}});
  ASSERT_TRUE(catalogue.ok()) << catalogue.error();
  EXPECT_EQ(catalogue.value()["entries"].size(), plain.size() - 1) << "the step lays the rules over the catalogue";
  // `dump` leaves non-ASCII characters unescaped by default, so the merged name can be searched
  // for directly.
  EXPECT_NE(catalogue.value()["entries"].dump().find("合同一组"), std::string::npos) << catalogue.value().dump();
}

TEST_F(DocumentCorrectionsTest, MaterialRowsAreTheCasesOwnFiles) {
  const std::string pid = batch_->party_id_of("王五");
  // Three sorts of file that must stay out of the rows: a JSON record, a hidden file and one
  // inside a subfolder.
  write_bytes(folder(pid) / "对话记忆-material.json", "{}");
  write_bytes(folder(pid) / ".hidden.pdf", "x");
  write_bytes(folder(pid) / "_archive" / "old.pdf", "x");
  json r = preview("material", pid);
  std::set<std::string> seen;
  std::set<json> numbers;
  for (const auto& row : r["rows"]) {
    const std::string name = row["文件"];
    seen.insert(name);
    numbers.insert(row["序号"]);
    EXPECT_TRUE(fs::is_regular_file(folder(pid) / name)) << name;
  }
  EXPECT_EQ(numbers.size(), r["rows"].size()) << "unique 序号";
  for (const char* hidden :
       {"对话记忆-material.json", ".hidden.pdf", "index.json", "basic.json", "checks.json", "old.pdf"})
    EXPECT_EQ(seen.count(hidden), 0u) << hidden;
  // The positive check: an empty list would pass everything above it.
  EXPECT_EQ(seen.count("扫描件_身份证_001.png"), 1u);
}

TEST_F(DocumentCorrectionsTest, MaterialFileOperationsMakeNewFilesAndRefuseUnsafeNames) {
  const std::string pid = batch_->party_id_of("张三");
  struct Refused {
    json op;
    const char* reason;
  };
  // The NUL in the third name is escaped when the operations are dumped to JSON, so the argument
  // itself holds none and the refusal comes from the check on the new file name. The last row asks
  // for page 2 of a scan that has one page.
  const Refused refused[] = {
      {{{"type", "改名"}, {"target", "身份证"}, {"value", "../x"}}, "不能包含"},
      {{{"type", "改名"}, {"target", "身份证"}, {"value", "a/b"}}, "不能包含"},
      {{{"type", "改名"}, {"target", "身份证"}, {"value", std::string("a\0b", 3)}},
       "新文件名不能包含控制字符（换行、制表符等）"},
      {{{"type", "改名"}, {"target", "身份证"}, {"value", "扫描件_借款合同_001.png"}}, "已存在"},
      {{{"type", "拆分抽页"}, {"target", "身份证"}, {"value", "x.pdf"}, {"pages", {2}}}, "没有第 2 页"},
  };
  for (const auto& c : refused) {
    const auto before = read_bytes(folder(pid) / "扫描件_借款合同_001.png");
    json r = call("apply_adjust", "material", {{"operations", json::array({c.op}).dump()}, {"partyId", pid}});
    EXPECT_EQ(r["ok"], false) << c.op.dump();
    EXPECT_NE(r.value("error", "").find(c.reason), std::string::npos) << r.dump();
    // Compared after each refusal, which matters most for the rename onto this very file: it must
    // not be overwritten.
    EXPECT_EQ(read_bytes(folder(pid) / "扫描件_借款合同_001.png"), before);
  }
  // Where "../x" would have landed, one level above the case folder.
  EXPECT_FALSE(fs::exists(batch_->output() / "files" / "x"));

  // Pages count from 1. The first name has no extension and the file read below is "身份证首页.pdf", so
  // ".pdf" is added when missing; the second name already has it and keeps it as it is.
  json split = apply("material",
                     json::array({{{"type", "拆分抽页"}, {"target", "身份证"}, {"value", "身份证首页"}, {"pages", {1}}},
                                  {{"type", "拆分合并"},
                                   {"target", json::array({"借款合同", "逾期还款查询单"})},
                                   {"value", "合同与查询单.pdf"}}}),
                     pid);
  EXPECT_EQ(split["split_results"].size(), 2u) << split.dump();
  const std::string page = read_bytes(folder(pid) / "身份证首页.pdf");
  EXPECT_EQ(page.rfind("%PDF", 0), 0u);
  // Looks for the page count in the PDF's page tree; the trailing space keeps a count such as 10
  // from matching. The merged file below has one page from each of its two sources.
  EXPECT_NE(page.find("/Count 1 "), std::string::npos);
  EXPECT_NE(read_bytes(folder(pid) / "合同与查询单.pdf").find("/Count 2 "), std::string::npos);
  EXPECT_TRUE(fs::exists(folder(pid) / "扫描件_借款合同_001.png")) << "sources kept";

  json flagging = apply("material", json::array({{{"type", "不上传"}, {"target", "身份证首页.pdf"}}}), pid);
  EXPECT_EQ(flagging["applied"], 1) << flagging.dump();
  // Starts false, so a row missing from the preview fails just like one without the flag.
  bool flagged = false;
  // Kept in a named variable because a loop straight over `preview(...)["rows"]` would refer into
  // a temporary that is already destroyed under the rules before C++23.
  const json after = preview("material", pid);
  for (const auto& row : after["rows"]) {
    if (row["文件"] == "身份证首页.pdf") flagged = row["不上传"].get<bool>();
  }
  EXPECT_TRUE(flagged) << after.dump();
}

TEST_F(DocumentCorrectionsTest, APreviewOfAnUnknownCaseIsAFailedResult) {
  for (const char* domain : {"complaint", "evidence", "material"}) {
    // The command itself succeeds, as `call` checks, and the unknown case is reported inside the
    // result with "ok" false, alike in all three domains.
    json r = preview(domain, "P000000000000");
    EXPECT_EQ(r["ok"], false) << domain;
    EXPECT_NE(r.value("error", "").find("案件不存在"), std::string::npos) << r.dump();
  }
}

}  // namespace
}  // namespace wrenby
