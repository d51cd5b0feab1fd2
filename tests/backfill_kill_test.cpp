// A backfill or a materials add killed at a point of one row, then the same
// apply again: every row's file ends written once and listed in its case's
// index.json, and the second apply refuses none of the files the killed one
// wrote itself.
#include "case_data_harness.hpp"

namespace wrenby::backfill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_bytes;

struct Row {
  const char* debtor;
  const char* doc_type;
  const char* action;
  std::string target;  // a name of the case's own, or "" for the scan's own name
};

// How a plan reaches the back end: the backfill dialog's rows across cases,
// or the materials view's rows of several files into one case.
struct Shape {
  const char* what;
  bool materials;
  std::vector<Row> rows;
};

const Shape kShapes[] = {
    {"backfill",
     false,
     {{"张三", "其他", "add", "补充"},
      {"李四", "授权委托书", "replace", "委托书.pdf"},
      {"王五", "催收记录", "add", "催收"},
      {"张三", "借款合同", "add", "合同"}}},
    {"materials add", true, {{"王五", "其他", "add", ""}, {"王五", "其他", "add", ""}, {"王五", "其他", "add", ""}}},
};

// Where the apply is killed: "<point>:<row>", and what that row shows then.
struct KillPoint {
  const char* at;
  std::size_t row;   // counted from 1
  bool row_written;  // that row's file is in place
  bool row_listed;   // and in index.json
};

const KillPoint kPoints[] = {
    {"file", 2, true, false}, {"entry", 2, true, true}, {"row", 3, false, false},  // between rows 2 and 3
};

class BackfillKillTest : public testing::ProcessedBatchSuite<BackfillKillTest> {
 public:
  static constexpr const char* kBatch = "回填中断批次";

 protected:
  static Outcome apply(const json& rows) {
    return h_->call("backfill_apply", {{"batch", kBatch}, {"plan", rows.dump()}, {"noLinkage", nullptr}});
  }
  static fs::path folder(const std::string& pid) { return batch_->output() / "files" / pid; }

  // The scan of a row and the row the dialog or the materials view sends.
  static json plan_row(const Shape& shape, const Row& r, const std::string& tag, std::size_t n) {
    const std::string name = "回填_" + tag + "_" + std::to_string(n) + ".pdf";
    const fs::path scan = scans_.path() / name;
    // Of the size of a stamped scan, and of bytes no other row has.
    std::string bytes = "%PDF-1.4\n% " + tag + " " + std::to_string(n) + "\n";
    while (bytes.size() < 128 * 1024) bytes += bytes.substr(0, 64);
    write_bytes(scan, bytes);
    const std::string pid = batch_->party_id_of(r.debtor);
    std::string target = r.target.empty() ? name : r.target;
    if (target.find('.') == std::string::npos) target = "回填_" + tag + "_" + target + ".pdf";
    return {{"file", scan.string()},
            {"filename", name},
            {"party_id", pid},
            {"party_name", shape.materials ? "" : r.debtor},
            {"doc_type", r.doc_type},
            {"action", r.action},
            {"match_method", shape.materials ? "manual" : "filename"},
            {"confidence", 1},
            {"candidates", json::array()},
            {"target_filename", target},
            {"证明事项", std::string("证明") + r.doc_type + "的真实性"}};
  }

  // How many entries of the case's index.json name `file`.
  static std::size_t listed(const std::string& pid, const std::string& file) {
    const json index = json::parse(read_bytes(folder(pid) / "index.json"), nullptr, false);
    std::size_t n = 0;
    if (!index.is_object() || !index["材料"].is_array()) return 0;
    for (const auto& m : index["材料"]) n += m.is_object() && m.value("文件", "") == file;
    return n;
  }

  // The files anywhere in the case folder (its archive included) that hold
  // the bytes of the scan `scan`.
  static std::vector<fs::path> copies_of(const std::string& pid, const std::string& scan) {
    const std::string bytes = read_bytes(scan);
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(folder(pid))) {
      if (e.is_regular_file() && e.file_size() == bytes.size() && read_bytes(e.path()) == bytes) {
        found.push_back(e.path());
      }
    }
    return found;
  }

  inline static ScratchDir scans_;
};

TEST_F(BackfillKillTest, TheNextApplyFinishesWhatAKilledOneLeft) {
  for (const auto& shape : kShapes) {
    for (const auto& point : kPoints) {
      const std::string tag = std::string(shape.materials ? "材料" : "回填") + "_" + point.at;
      const std::string what = std::string(shape.what) + " killed at " + point.at + ":" + std::to_string(point.row);
      json rows = json::array();
      for (std::size_t i = 0; i < shape.rows.size(); ++i) rows.push_back(plan_row(shape, shape.rows[i], tag, i + 1));

      {
        ScopedEnv kill("STANDIN_KILL_AT", std::string(point.at) + ":" + std::to_string(point.row));
        auto killed = apply(rows);
        ASSERT_FALSE(killed.ok()) << what << ": the run was not killed";
      }
      // Each row is whole on its own: those before the kill are written
      // and listed, those after it untouched.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t n = i + 1;
        const bool written = n < point.row || (n == point.row && point.row_written);
        const bool in_index = n < point.row || (n == point.row && point.row_listed);
        const std::string pid = rows[i]["party_id"];
        const std::string target = rows[i]["target_filename"];
        const bool there = read_bytes(folder(pid) / target) == read_bytes(rows[i]["file"].get<std::string>());
        EXPECT_EQ(there, written) << what << ", after the kill, row " << n;
        EXPECT_EQ(listed(pid, target), in_index ? 1u : 0u) << what << ", after the kill, row " << n;
      }

      auto again = apply(rows);
      ASSERT_TRUE(again.ok()) << what << ": " << again.error();
      const json& r = again.value();
      EXPECT_EQ(r["errors"], json::array()) << what << ": " << r.dump();
      EXPECT_EQ(r["applied"], rows.size()) << what << ": " << r.dump();
      EXPECT_EQ(r["skipped"], 0) << what;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string pid = rows[i]["party_id"];
        const std::string target = rows[i]["target_filename"];
        EXPECT_EQ(copies_of(pid, rows[i]["file"]), std::vector<fs::path>{folder(pid) / target})
            << what << ", row " << i + 1 << ": written once, under its own name";
        EXPECT_EQ(listed(pid, target), 1u) << what << ", row " << i + 1;
        EXPECT_EQ(r["linkage"][pid]["evidence_dir"]["ok"], true) << what << ": " << r.dump();
      }
    }
  }
}

}  // namespace
}  // namespace wrenby::backfill
