// A rerun of the whole batch over a case that carries everything a user can
// set on it: what the user decided stays, and only the main parties' ledger
// fields come from the (changed) ledger again. Everything is set through the
// application's own commands, except the filing record, which is written the
// way the court-site robot leaves it.
#include <functional>
#include <string>
#include <vector>

#include "case_data_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

// Drives one batch of sample cases through the application's commands, applies user edits to a
// single case, reruns the whole batch and compares what comes out. The fixture holds the command
// harness, a private copy of the sample cases and the batch; its helpers read results back through
// commands or from the case's output folder. Each test has to process the batch once before
// anything else, because the case's identifier, which nearly every helper uses, is looked up after
// that first run. Expected values sit in tables of named checks, evaluated after the rerun they
// describe.
constexpr const char* kFolder = "李四_HT2023002";
// The sample ledger's header and 李四's row as a CSV ledger, with the phone
// changed and the id number left empty.
constexpr const char* kChangedLedger =
    "序号,案件ID,姓名,身份证号,手机号,住址,借款合同编号,借款日期,借款金额,逾期本金,逾期利息,合同年利率,放款机构\n"
    "2,HT2023002,李四,,13811112222,浙江省杭州市西湖区文三路200号,JK-2021-0002,2021-05-08,30000,21800,1935.6,15.4%,"
    "示例消费金融有限公司\n";

// The sample cases copied, so the test can take a file out of one.
ScratchDir& copied(ScratchDir& dir) {
  // A recursive copy of a directory puts its contents, not the directory itself, under the target,
  // so the case folders lie directly in dir.path(). Returning the same reference lets the
  // constructor fill the directory inside an initializer.
  fs::copy(fs::path(WRENBY_RESOURCES) / "sample" / "cases", dir.path(), fs::copy_options::recursive);
  return dir;
}

class RerunKeepsTest : public ::testing::Test {
 protected:
  // The copy runs while batch_ is being initialized, so the cases are in place before the batch
  // receives their path.
  RerunKeepsTest() : batch_(h_, "重跑保留批次", {copied(cases_).path()}) {}

  json ok(const std::string& command, json args) {
    // The arguments are taken by value, so the default batch name goes into a local copy; a caller
    // that names a batch itself keeps its own.
    if (!args.contains("batch")) args["batch"] = batch_.name();
    auto r = h_.call(command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error();
    // A fatal assertion cannot be used in a function that returns a value, so a failed command is
    // recorded and null is returned for the caller to go on with.
    if (!r.ok()) return json();
    // A command can succeed as a call and still report "ok": false in its answer; an answer
    // without that key counts as success. value() throws on anything but an object, so commands
    // sent through here must answer with one.
    EXPECT_NE(r.value().value("ok", true), false) << command << ": " << r.value().dump();
    return r.value();
  }
  json apply(const std::string& domain, const json& op) {
    // The operations travel as JSON text inside the arguments: one operation is wrapped in an
    // array and dumped, which is why exactly one must be reported as applied.
    json r = ok("apply_adjust", {{"domain", domain}, {"operations", json::array({op}).dump()}, {"partyId", pid_}});
    EXPECT_EQ(r["applied"], 1) << domain << " " << r.dump();
    return r;
  }
  // Needs pid_ to be set; with an empty id this would name the folder that holds the cases instead
  // of one case.
  fs::path case_dir() const { return batch_.output() / "files" / pid_; }
  // Parsed from disk on each call, so it shows the latest run; a missing or broken index throws
  // instead of giving null.
  json index() const { return json::parse(read_bytes(case_dir() / "index.json")); }
  json parties() { return ok("parties_get", {{"partyId", pid_}}); }
  json dashboard() { return ok("inspect_dashboard", {{"output", batch_.output().string()}}); }
  json table_row(const json& board, const std::string& table) {
    // The board is const here, so indexing cannot create an absent key: the named table has to
    // exist in it.
    for (const auto& r : board["tables"][table]) {
      if (r["案件识别码"] == pid_) return r;
    }
    // The null returned after the failure can still be indexed by the caller, giving another null,
    // so the check fails by comparison and the remaining checks still run.
    ADD_FAILURE() << "no row of " << pid_ << " in " << table;
    return json();
  }
  // Matches on the case folder's name, not on the party id that table rows are found by; a row
  // without a folder is passed over.
  json case_row(const json& board) {
    for (const auto& r : board["cases"]) {
      if (r.value("folder", "") == kFolder) return r;
    }
    ADD_FAILURE() << "no case row of " << kFolder;
    return json();
  }
  json material_row(const std::string& file) {
    // The row comes from the rule preview, so it reflects stored material rules as well as the
    // files themselves.
    const json preview = ok("preview_adjust", {{"domain", "material"}, {"partyId", pid_}});
    for (const auto& r : preview["rows"]) {
      if (r["文件"] == file) return r;
    }
    ADD_FAILURE() << "no material row of " << file;
    return json();
  }
  // Whether a line of `lines` holds `text`.
  static bool any_holds(const json& lines, const std::string& text) {
    // An empty list gives false, so a check that some text is absent says something only beside
    // one that finds other text in the same list. Each line must be a string, or get throws.
    for (const auto& l : lines) {
      if (l.get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Declaration order matters: members are constructed from top to bottom, and batch_ is built
  // from h_ and cases_, so both must stay above it.
  CommandHarness h_;
  ScratchDir cases_;
  testing::OutputBatch batch_;
  // Empty until a test fills it after the first run.
  std::string pid_;
};

// Runs in four stages: process, set everything a user can set, change the ledger and files,
// process again. Each value set by hand differs from the ledger's, so a check can tell which side
// won.
TEST_F(RerunKeepsTest, WhatTheUserSetStaysAndOnlyTheMainPartiesLedgerFieldsAreRefreshed) {
  batch_.process();
  pid_ = batch_.party_id_of("李四");
  ASSERT_FALSE(pid_.empty());

  // Two files marked to stay local; one of them leaves the case before the rerun.
  ok("material_set_upload_flag",
     {{"partyId", pid_}, {"filenamesJson", json{"还款流水.txt", "催收通知记录.txt"}.dump()}, {"off", false}});

  // The whole record is read, edited and sent back, so the fields not touched here are saved as
  // they were read.
  json record = parties();
  record["被告"][0]["名称"] = "李四（曾用名）";
  record["被告"][0]["电话"] = "13900000009";
  // The changed ledger leaves this cell empty, unlike the name and phone, which it does supply;
  // this is the case where a blank must not wipe a saved value.
  record["被告"][0]["证件号"] = "330106199002031299";
  record["被告"][0]["备注"] = "本人到庭";
  record["原告"][0]["地址"] = "上海市黄浦区用户填写的地址1号";
  record["原告"][0]["法人姓名"] = "吴明";
  const json other_defendant = {{"类型", "自然人"}, {"名称", "钱七"}, {"证件号", ""}, {"电话", ""}, {"地址", ""}};
  // Later read back as the second defendant, which relies on the sample case having exactly one to
  // begin with.
  record["被告"].push_back(other_defendant);
  const json agents = json::array(
      {{{"类型", "执业律师"}, {"姓名", "周律师"}, {"电话", "13700000001"}, {"被代理人", {"示例消费金融有限公司"}}}});
  record["代理人"] = agents;
  ok("parties_set", {{"partyId", pid_}, {"payload", record.dump()}});

  apply("basic",
        {{"type", "改值"}, {"party_id", pid_}, {"column", "住址"}, {"old", nullptr}, {"value", "规则写定的住址"}});
  // The new wording does not contain the old one as a substring, since 多次 splits it, so finding
  // the new wording in the complaint shows that the replacement was made.
  apply("complaint",
        {{"type", "替换文案"}, {"target", "经催收仍未清偿"}, {"value", "经多次催收仍未清偿"}, {"party_id", pid_}});
  apply("evidence",
        {{"type", "证明事项"}, {"target", "扫描件_身份证"}, {"value", "证明被告身份已核对"}, {"party_id", pid_}});
  // The target is the file name without its extension; the materials view lists the same file as
  // 扫描件_借款合同_001.png.
  apply("material",
        {{"type", "证明事项"}, {"target", "扫描件_借款合同_001"}, {"value", "借款合同原件已核"}, {"party_id", pid_}});
  // Stored under the folder name, so it does not depend on the party id.
  ok("caselist_save_alias", {{"folder", kFolder}, {"label", "重点-李四"}});
  const json messages = json::array({{{"content", "把本金改一下"}, {"id", "m1"}, {"role", "user"}, {"timestamp", 1}}});
  // Called on the harness directly, so only the success of the call is checked and not the content
  // of the answer.
  ASSERT_TRUE(
      h_.call("save_adjust_history",
              {{"domain", "complaint"}, {"batch", batch_.name()}, {"partyId", pid_}, {"messagesJson", messages.dump()}})
          .ok());
  const json filing = {{"site_case_id", "S-2024-0002"}, {"site_status", "待提交"}, {"status", "preview"}};
  write_bytes(case_dir() / "court_filing.json", filing.dump(2));
  const std::string own_court = "浙江省杭州市上城区人民法院";
  // Checked in two columns afterwards: the court set for the case and the court finally chosen
  // must both be this one.
  ok("jurisdiction_set_court", {{"partyId", pid_}, {"court", own_court}});

  // The ledger changes; a marked file leaves the case.
  const fs::path ledger = batch_.scratch() / "台账.csv";
  write_bytes(ledger, kChangedLedger);
  // Must come before the second run, which is meant to read the new ledger.
  ok("update_batch", {{"taizhangPath", ledger.string()}});
  // Removed from the source folder as well as from the output folder, so that neither place still
  // holds the file when the batch is rerun.
  fs::remove(cases_.path() / kFolder / "催收通知记录.txt");
  fs::remove(case_dir() / "催收通知记录.txt");

  batch_.process();

  const json now = parties();
  const json board = dashboard();
  const json m = index();
  // Gives null without recording a failure, because for the file that left the case a missing
  // entry is the expected result.
  auto entry = [&](const std::string& file) {
    for (const auto& e : m["材料"]) {
      if (e["文件"] == file) return e;
    }
    return json();
  };
  const json complaint = ok("inspect_docx", {{"partyId", pid_}, {"output", batch_.output().string()}})["paragraphs"];
  const json catalogue = ok("inspect_evidence", {{"partyId", pid_}, {"output", batch_.output().string()}})["entries"];
  // Both sides are JSON, so strings, flags, lists and whole objects share one table, and the
  // comparison also tells types apart: true is not equal to "true".
  struct Case {
    const char* what;
    json got;
    json expected;
  };
  // The phone shows the refresh: 13900000009 was saved by hand, the ledger now says 13811112222,
  // and the ledger wins. The id number shows the exception: its cell is empty, so
  // 330106199002031299 stays.
  const Case cases[] = {
      {"main defendant's name: from the ledger again", now["被告"][0]["名称"], "李四"},
      {"main defendant's phone: the ledger's changed cell", now["被告"][0]["电话"], "13811112222"},
      {"main defendant's id number: the ledger's cell is empty, the saved one stays", now["被告"][0]["证件号"],
       "330106199002031299"},
      {"main defendant's field the ledger has none of", now["被告"][0]["备注"], "本人到庭"},
      {"main plaintiff's address (no ledger field)", now["原告"][0]["地址"], "上海市黄浦区用户填写的地址1号"},
      {"main plaintiff's legal representative", now["原告"][0]["法人姓名"], "吴明"},
      {"the other defendant", now["被告"][1], other_defendant},
      {"the agents", now["代理人"], agents},
      {"the table shows the refreshed phone", table_row(board, "basic")["联系电话"], "13811112222"},
      {"a table rule over the refreshed address", table_row(board, "basic")["住址"], "规则写定的住址"},
      {"the marks of files the case still holds", m["不上传文件"], json{"还款流水.txt"}},
      {"the mark on the register entry", entry("还款流水.txt")["不上传"], true},
      {"no mark on a file that left the case", entry("催收通知记录.txt"), json()},
      {"the materials view shows the mark", material_row("还款流水.txt")["不上传"], true},
      {"a material rule", material_row("扫描件_借款合同_001.png")["证明事项"], "借款合同原件已核"},
      {"the regenerated catalogue leaves the marked file out", any_holds(catalogue, "还款流水"), false},
      {"the regenerated catalogue lists the other files", any_holds(catalogue, "扫描件_借款合同_002.png"), true},
      {"an evidence rule in the regenerated catalogue", any_holds(catalogue, "证明被告身份已核对"), true},
      {"a complaint rule in the regenerated complaint", any_holds(complaint, "经多次催收仍未清偿"), true},
      {"the regenerated complaint names the other defendant", any_holds(complaint, "被告：钱七"), true},
      {"the regenerated complaint names the agent", any_holds(complaint, "委托诉讼代理人：周律师"), true},
      {"the alias", ok("caselist_list_aliases", json::object())["aliases"][kFolder], "重点-李四"},
      {"the chat memory", ok("load_adjust_history", {{"domain", "complaint"}, {"partyId", pid_}})["messages"],
       messages},
      {"the filing record", case_row(board)["court_filing"], filing},
      {"the court set by hand", table_row(board, "case")["个案指定法院"], own_court},
      {"the court chosen", table_row(board, "case")["管辖法院"], own_court},
  };
  // Non-fatal, so one run reports every value that differs, each under its own description.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// What the user put into the case through the materials view ("放入案件", a
// plain add and a scan that replaces a standard file) and through the
// backfill dialog, and a file renamed by a material rule: a whole-batch
// rerun keeps them listed and the replacing scan in place; once the rename
// rule is revoked, a rerun brings the old name back.
TEST_F(RerunKeepsTest, FilesTheUserPutIntoTheCaseAndRenamedFilesStayThroughARerun) {
  // A standard file of the case folder that a stamped scan will replace,
  // with a generated version of another type beside it.
  const std::string generated = "%PDF-1.4\n% generated power of attorney\n";
  // Written before the first run so that both count as files of the case. The test does not take
  // them out of the source folder, so the rerun has a chance to bring them back over the scan.
  write_bytes(cases_.path() / kFolder / "委托书.pdf", generated);
  write_bytes(cases_.path() / kFolder / "委托书.docx", "generated docx");
  batch_.process();
  pid_ = batch_.party_id_of("李四");
  ASSERT_FALSE(pid_.empty());

  const std::string stamped = "%PDF-1.4\n% stamped and signed\n";
  // Puts the file outside both the source and the output folder, so it can reach the case only
  // through the backfill command.
  auto scan = [&](const std::string& name, const std::string& bytes) {
    write_bytes(batch_.scratch() / "scans" / name, bytes);
    return (batch_.scratch() / "scans" / name).string();
  };
  // As the materials view builds its rows, then as the backfill dialog does.
  auto row = [&](const std::string& file, const std::string& type, const std::string& action, const std::string& target,
                 const std::string& method, const std::string& proof) {
    // The source name and the target name are separate: 委托书_盖章.pdf is the file picked, and 委托书.pdf
    // is the name it takes in the case.
    return json{{"file", file},
                {"filename", fs::path(file).filename().string()},
                {"party_id", pid_},
                {"party_name", method == "manual" ? "" : "李四"},
                {"doc_type", type},
                {"action", action},
                {"match_method", method},
                {"confidence", 1},
                {"candidates", json::array()},
                {"target_filename", target},
                {"证明事项", proof}};
  };
  const json added =
      ok("backfill_apply", {{"plan", json::array({row(scan("补充协议.pdf", "%PDF-1.4\n% supplement\n"), "其他", "add",
                                                      "补充协议.pdf", "manual", "证明双方另有补充约定"),
                                                  row(scan("委托书_盖章.pdf", stamped), "授权委托书", "replace",
                                                      "委托书.pdf", "manual", "证明委托手续已盖章")})
                                         .dump()},
                            {"noLinkage", nullptr}});
  // Fatal, because the later checks mean nothing if the files never got into the case.
  ASSERT_EQ(added["applied"], 2) << added.dump();
  const json filled =
      ok("backfill_apply", {{"plan", json::array({row(scan("身份核查_李四.pdf", "%PDF-1.4\n% id\n"), "身份核查", "add",
                                                      "身份核查_李四.pdf", "filename", "证明被告身份已核查")})
                                         .dump()},
                            {"noLinkage", nullptr}});
  ASSERT_EQ(filled["applied"], 1) << filled.dump();
  // Confirms the replacement before the rerun, so a mismatch afterwards can be put down to the
  // rerun.
  ASSERT_EQ(read_bytes(case_dir() / "委托书.pdf"), stamped);

  // Two renames by rule; the second file is marked to stay local.
  const std::string renamed = "催收记录（电话）.txt";
  const std::string renamed_marked = "借款合同（第二份）.png";
  // Target and value both lack an extension and the file keeps its own: 催收通知记录.txt becomes
  // 催收记录（电话）.txt. The operation names no party; the rule is later expected to carry the one passed
  // beside it.
  apply("material", {{"type", "改名"}, {"target", "催收通知记录"}, {"value", "催收记录（电话）"}});
  apply("material", {{"type", "改名"}, {"target", "扫描件_借款合同_002"}, {"value", "借款合同（第二份）"}});
  ASSERT_TRUE(fs::is_regular_file(case_dir() / renamed)) << "carried out at once";
  // Marked under the new name, so the mark has to follow the file when the rename is later
  // revoked.
  ok("material_set_upload_flag", {{"partyId", pid_}, {"filenamesJson", json{renamed_marked}.dump()}, {"off", false}});

  batch_.process();

  // Reads the index anew on every call, so the same helper serves the checks after both reruns.
  auto listed = [&](const std::string& file) {
    const json m = index();
    for (const auto& e : m["材料"]) {
      if (e["文件"] == file) return true;
    }
    return false;
  };
  // Unlike material_row, records no failure when the row is missing, so it can be used to check
  // that a name is gone.
  auto shown = [&](const std::string& file) {
    const json preview = ok("preview_adjust", {{"domain", "material"}, {"partyId", pid_}});
    for (const auto& r : preview["rows"]) {
      if (r["文件"] == file) return true;
    }
    return false;
  };
  auto catalogue = [&] {
    return ok("inspect_evidence", {{"partyId", pid_}, {"output", batch_.output().string()}})["entries"];
  };
  const json rules = ok("list_adjust_rules", {{"domain", "material"}})["rules"];
  std::vector<json> rename_rules;
  for (const auto& r : rules) {
    if (r["type"] == "改名") rename_rules.push_back(r);
  }
  // Guards the indexing below. The first rule is taken to be the rename of 催收通知记录, so the list is
  // expected in the order the rules were applied.
  ASSERT_EQ(rename_rules.size(), 2u) << "both renames are stored rules: " << rules.dump();
  const json after = catalogue();
  struct Case {
    const char* what;
    json got;
    json expected;
  };
  // The same fact is checked in several places, such as the index, the materials view, the
  // catalogue and the folder on disk, since each could go out of step with the others.
  const Case kept[] = {
      {"a plain add is listed", listed("补充协议.pdf"), true},
      {"the replacing scan is listed", listed("委托书.pdf"), true},
      {"a backfill row is listed", listed("身份核查_李四.pdf"), true},
      {"the replaced standard file is still the stamped scan", read_bytes(case_dir() / "委托书.pdf"), stamped},
      {"what the scan replaced does not come back", fs::exists(case_dir() / "委托书.docx"), false},
      {"the plain add in the materials view, with its proof", material_row("补充协议.pdf")["证明事项"],
       "证明双方另有补充约定"},
      {"the plain add is no file of unknown kind", material_row("补充协议.pdf")["AI识别"], false},
      {"the replacing scan in the materials view", material_row("委托书.pdf")["证明事项"], "证明委托手续已盖章"},
      {"the backfill row in the materials view", material_row("身份核查_李四.pdf")["证明事项"], "证明被告身份已核查"},
      {"the catalogue lists the plain add", any_holds(after, "证明双方另有补充约定"), true},
      {"the catalogue lists the replacing scan", any_holds(after, "证明委托手续已盖章"), true},
      {"the catalogue lists the backfill row", any_holds(after, "证明被告身份已核查"), true},
      {"a rename rule holds in the case it was applied in", rename_rules[0]["party_id"], pid_},
      {"the renamed file is listed", listed(renamed), true},
      {"its old name is not listed", listed("催收通知记录.txt"), false},
      {"its old name is not left in the case", fs::exists(case_dir() / "催收通知记录.txt"), false},
      {"the materials view shows it as set by the rule", material_row(renamed)["rule_id"], rename_rules[0]["id"]},
      {"the materials view does not show the old name", shown("催收通知记录.txt"), false},
      {"the catalogue lists the renamed file", any_holds(after, renamed), true},
      {"the catalogue does not name the old name", any_holds(after, "催收通知记录"), false},
      {"the mark stays on a renamed file", material_row(renamed_marked)["不上传"], true},
      {"the catalogue leaves the marked renamed file out", any_holds(after, "借款合同（第二份）"), false},
  };
  for (const auto& c : kept) EXPECT_EQ(c.got, c.expected) << c.what;

  // The rules revoked; a file the user put in leaves the case.
  for (const auto& r : rename_rules) ok("revoke_adjust_rule", {{"domain", "material"}, {"ruleId", r["id"]}});
  // Removing it from the output folder is enough, as the test never put this file in the source
  // folder.
  fs::remove(case_dir() / "身份核查_李四.pdf");
  // Third run: only here do the revoked rules and the removed file show their effect on the case.
  batch_.process();
  const json back = catalogue();
  // The mark was set on 借款合同（第二份）.png and is now expected on 扫描件_借款合同_002.png, so it belongs to
  // the file and not to the name it had at the time.
  const Case revoked[] = {
      {"the old name is listed again", listed("催收通知记录.txt"), true},
      {"the rule's name is not", listed(renamed), false},
      {"the rule's name leaves the case", fs::exists(case_dir() / renamed), false},
      {"the materials view shows the old name as it was", material_row("催收通知记录.txt")["source"], "默认"},
      {"the materials view no longer shows the rule's name", shown(renamed), false},
      {"the catalogue lists the old name", any_holds(back, "催收通知记录.txt"), true},
      {"the mark goes back with the file's old name", material_row("扫描件_借款合同_002.png")["不上传"], true},
      {"the marked file stays out of the catalogue", any_holds(back, "扫描件_借款合同_002"), false},
      {"the user's files still there are still listed", listed("补充协议.pdf") && listed("委托书.pdf"), true},
      {"no entry of a user's file that left the case", listed("身份核查_李四.pdf"), false},
  };
  for (const auto& c : revoked) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
}  // namespace wrenby
