// A case's parties and its material upload flags: the module command lines,
// a save read back by the next read and by the case data files, and refusals
// that reach the caller as failed runs rather than as saved answers.
#include "commands/parties.hpp"
#include "case_data_harness.hpp"

namespace wrenby::parties {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using python::ArgList;
using testing::read_bytes;

TEST(PartiesArgs, JsonTextsPassUnchangedAndOffComesLast) {
  EXPECT_EQ(parties_get_args("批一", "P1"), (ArgList{"parties-get", "--batch", "批一", "--party-id", "P1"}));
  EXPECT_EQ(parties_set_args("批一", "P1", "{不是 JSON"),
            (ArgList{"parties-set", "--batch", "批一", "--party-id", "P1", "--payload", "{不是 JSON"}));
  EXPECT_EQ(upload_flag_args("批一", "P1", R"(["a.png"])", false),
            (ArgList{"set-upload-flag", "--batch", "批一", "--party-id", "P1", "--filenames-json", R"(["a.png"])"}));
  EXPECT_EQ(upload_flag_args("批一", "P1", "[]", true),
            (ArgList{"set-upload-flag", "--batch", "批一", "--party-id", "P1", "--filenames-json", "[]", "--off"}));
}

class PartiesTest : public testing::ProcessedBatchSuite<PartiesTest> {
 public:
  static constexpr const char* kBatch = "当事人批次";

 protected:
  json data_file(const std::string& pid, const char* name) {
    return json::parse(read_bytes(batch_->output() / "files" / pid / name));
  }
  Outcome get(const std::string& pid) { return h_->call("parties_get", {{"batch", batch_->name()}, {"partyId", pid}}); }
  Outcome set(const std::string& pid, const std::string& payload) {
    return h_->call("parties_set", {{"batch", batch_->name()}, {"partyId", pid}, {"payload", payload}});
  }
  Outcome flag(const std::string& pid, const json& names, bool off) {
    return h_->call("material_set_upload_flag",
                    {{"batch", batch_->name()}, {"partyId", pid}, {"filenamesJson", names.dump()}, {"off", off}});
  }
};

TEST_F(PartiesTest, SavedPartiesAreReadBackAndReachTheCaseData) {
  const std::string pid = batch_->party_id_of("李四");
  auto first = get(pid);
  ASSERT_TRUE(first.ok()) << first.error();
  json record = first.value();
  ASSERT_EQ(record["原告"].size(), 1u);
  ASSERT_EQ(record["被告"].size(), 1u);
  EXPECT_EQ(record["被告"][0]["名称"], "李四");
  EXPECT_EQ(record["代理人"], json::array());

  record["被告"][0]["名称"] = "李四新";
  record["被告"][0]["电话"] = "13900000009";
  record["被告"].push_back({{"类型", "自然人"}, {"名称", json::array({"钱七", "孙八"})}, {"备注", "共同借款人"}});
  record["原告"].push_back({{"类型", "法人"}, {"名称", "第二原告有限公司"}});
  record["代理人"].push_back(
      {{"类型", "执业律师"}, {"姓名", "周律师"}, {"电话", ""}, {"被代理人", {"第二原告有限公司"}}});
  record["备注"] = "其余键原样保存";
  auto saved = set(pid, record.dump());
  ASSERT_TRUE(saved.ok()) << saved.error();

  auto again = get(pid);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), record);

  // The next steps read the case data files: the main defendant is there too.
  json basic = data_file(pid, "basic.json");
  EXPECT_EQ(basic["被告名称"], "李四新");
  EXPECT_EQ(basic["联系电话"], "13900000009");
  EXPECT_EQ(basic["原告名称"], "示例消费金融有限公司") << "only the first plaintiff is mirrored";
  json index = data_file(pid, "index.json");
  EXPECT_EQ(index["当事人"], record);
  EXPECT_EQ(index["被告名称"], "李四新");
}

TEST_F(PartiesTest, RefusedSavesFailTheCommandAndChangeNothing) {
  const std::string pid = batch_->party_id_of("王五");
  const std::string before = read_bytes(batch_->output() / "files" / pid / "index.json");
  struct Case {
    std::string party_id;
    std::string payload;
    std::string reason;
  };
  const Case cases[] = {
      {pid, "{不是 JSON", "当事人数据不是合法 JSON"},
      {pid, R"(["原告"])", "当事人数据须为 JSON 对象"},
      {pid, R"({"被告": {"名称": "x"}})", "「被告」须为对象数组"},
      {"P000000000000", R"({"原告": []})", "案件不存在：P000000000000"},
  };
  for (const auto& c : cases) {
    auto r = set(c.party_id, c.payload);
    ASSERT_FALSE(r.ok()) << c.payload << " was counted as saved: " << r.value().dump();
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << r.error();
  }
  auto unknown = h_->call("parties_set", {{"batch", "没有的批次"}, {"partyId", pid}, {"payload", "{}"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find("批次不存在：没有的批次"), std::string::npos) << unknown.error();
  EXPECT_EQ(read_bytes(batch_->output() / "files" / pid / "index.json"), before);

  auto read_unknown = get("P000000000000");
  ASSERT_FALSE(read_unknown.ok()) << "a failed read shows as the editor's load failure";
  EXPECT_NE(read_unknown.error().find("案件不存在：P000000000000"), std::string::npos);
}

TEST_F(PartiesTest, UploadFlagsMarkAndClearRegisterEntries) {
  const std::string pid = batch_->party_id_of("张三");
  auto marked = flag(pid, {"还款流水.txt", "扫描件_身份证_001.png"}, false);
  ASSERT_TRUE(marked.ok()) << marked.error();
  auto flags = [&] {
    std::map<std::string, bool> out;
    const json index = data_file(pid, "index.json");
    for (const auto& m : index["材料"]) out[m["文件"]] = m.value("不上传", false);
    return out;
  };
  auto after_mark = flags();
  EXPECT_TRUE(after_mark["还款流水.txt"]);
  EXPECT_TRUE(after_mark["扫描件_身份证_001.png"]);
  EXPECT_FALSE(after_mark["扫描件_借款合同_001.png"]);
  EXPECT_TRUE(fs::exists(batch_->output() / "files" / pid / "还款流水.txt")) << "a marked file stays";

  auto cleared = flag(pid, {"还款流水.txt"}, true);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  auto after_clear = flags();
  EXPECT_FALSE(after_clear["还款流水.txt"]);
  EXPECT_TRUE(after_clear["扫描件_身份证_001.png"]);

  const std::string before = read_bytes(batch_->output() / "files" / pid / "index.json");
  for (const json& bad : {json{"../../secret"}, json{"没有.png"}, json{"index.json"}, json{{"a", 1}}}) {
    auto r = flag(pid, bad, false);
    EXPECT_FALSE(r.ok()) << bad.dump() << " was counted as done";
  }
  auto not_json = h_->call("material_set_upload_flag",
                           {{"batch", batch_->name()}, {"partyId", pid}, {"filenamesJson", "[不是"}, {"off", false}});
  ASSERT_FALSE(not_json.ok());
  EXPECT_NE(not_json.error().find("文件名列表不是合法 JSON"), std::string::npos) << not_json.error();
  EXPECT_EQ(read_bytes(batch_->output() / "files" / pid / "index.json"), before);
}

// Before the split (no index.json) a save goes where the next read looks, and
// the split takes it over.
TEST(PartiesBeforeTheSplit, ASaveIsReadBackAndKeptByTheSplit) {
  testing::CommandHarness h;
  testing::OutputBatch batch(h, "当事人早存批次");
  auto extracted = h.call("run_extract", {{"folder", "张三_HT2023001"}, {"batch", batch.name()}});
  ASSERT_TRUE(extracted.ok()) << extracted.error();
  const std::string pid = batch.party_id_of("张三");
  const json args = {{"batch", batch.name()}, {"partyId", pid}};
  auto first = h.call("parties_get", args);
  ASSERT_TRUE(first.ok()) << first.error();
  json record = first.value();
  record["被告"][0]["电话"] = "13700000007";
  record["代理人"].push_back({{"类型", "执业律师"}, {"姓名", "早存律师"}});
  json save = args;
  save["payload"] = record.dump();
  auto saved = h.call("parties_set", save);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(fs::exists(batch.output() / "files" / pid / "index.json")) << "a save is no split";
  auto again = h.call("parties_get", args);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), record);

  // The split refreshes the ledger's fields of the main parties and keeps the rest.
  auto split = h.call("run_ocr", {{"folder", "张三_HT2023001"}, {"partyId", pid}, {"batch", batch.name()}});
  ASSERT_TRUE(split.ok()) << split.error();
  auto after = h.call("parties_get", args);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after.value()["代理人"], record["代理人"]);
}

}  // namespace
}  // namespace wrenby::parties
