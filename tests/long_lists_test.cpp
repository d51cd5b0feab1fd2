// Lists longer than one command line keep the meaning of one run: a module
// that checks the whole list before it does anything (the robot's case list,
// a map of labels) refuses it whole for one bad item wherever it stands, and
// nothing of it is carried out; a module that takes each item on its own (a
// plan's actions) refuses that item alone, the list cut into parts or not.
#include <functional>

#include "long_list_harness.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CallLog;
using testing::CommandHarness;
using testing::ScratchDir;

constexpr std::size_t kCases = 200;

// A batch of cases with long names, one contract each.
class LongListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("长列表-");
    for (std::size_t i = 0; i < kCases; ++i) {
      folders_.push_back(testing::long_name(i));
      testing::write_bytes(cases_.path() / folders_.back() / "借款合同.txt", "合同 " + std::to_string(i));
    }
    auto created = testing::create_sample_ledger_batch(h_, batch_, cases_.path());
    ASSERT_TRUE(created);
    output_ = *created;
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  fs::path gathered(std::size_t i) const { return output_ / "归集" / (folders_[i] + ".txt"); }

  CommandHarness h_;
  ScratchDir cases_;
  std::string batch_;
  fs::path output_;
  std::vector<std::string> folders_;
};

// Where the refused item stands in a list of `n`.
enum class Where { start, middle, end };
std::size_t index_in(Where w, std::size_t n) { return w == Where::start ? 0 : w == Where::middle ? n / 2 : n - 1; }
const char* name_of(Where w) { return w == Where::start ? "start" : w == Where::middle ? "middle" : "end"; }

// One command over a long list with one refused item: its module's runs, the
// flag that hands over the whole list when it gets it in one run (none when
// the list is cut into parts), its arguments and what must hold after it.
struct Command {
  const char* name;
  const char* module;
  const char* action;
  const char* whole_list_flag;
  std::function<json(Where)> args;
  std::function<void(const Outcome&, Where)> check;
};

TEST_F(LongListTest, ARefusedItemAnywhereInALongListMeansWhatItMeansInOneRun) {
  auto listed = h_.call("caselist_list_aliases", {{"batch", batch_}});
  ASSERT_TRUE(listed.ok()) << listed.error();
  const json no_aliases = listed.value()["aliases"];

  const Command commands[] = {
      {"court_rpa_file_batch", "atoms.court_rpa", "file-batch", "--folders-json",
       [](Where w) {
         json ids = json::array();
         for (std::size_t i = 0; i < 600; ++i) ids.push_back("P" + testing::long_name(i, 440));
         ids[index_in(w, ids.size())] = "坏/识别码";
         return json{{"foldersJson", ids.dump()}, {"headless", true}};
       },
       [](const Outcome& r, Where) {
         // The robot refused the list before its first case: no case counted, none filed.
         ASSERT_TRUE(r.ok()) << r.error();
         EXPECT_EQ(r.value(), (json{{"ok", false}, {"error", "案件识别码不能包含 / \\ 或 ..: 坏/识别码"}}));
       }},
      {"caselist_save_aliases", "atoms.caselist", "save-aliases", "--aliases-json",
       [this](Where w) {
         // The entries stand in the order of their numbers: a map's text is sorted by key.
         json labels = json::object();
         for (std::size_t i = 0; i < 600; ++i) labels[testing::long_name(i)] = "显示名-" + testing::long_name(i, 200);
         labels[testing::long_name(index_in(w, labels.size()))] = 7;
         return json{{"batch", batch_}, {"aliasesJson", labels.dump()}};
       },
       [this, no_aliases](const Outcome& r, Where) {
         ASSERT_TRUE(r.ok()) << r.error();
         EXPECT_EQ(r.value(), (json{{"ok", false}, {"error", "aliases_json 须为 文件夹 → 名称 的 JSON 对象"}}));
         auto after = h_.call("caselist_list_aliases", {{"batch", batch_}});
         ASSERT_TRUE(after.ok()) << after.error();
         EXPECT_EQ(after.value()["aliases"], no_aliases) << "no label saved";
       }},
      {"fileops_apply", "atoms.fileops", "apply", nullptr,
       [this](Where w) {
         const std::size_t at = index_in(w, kCases);
         json actions = json::array();
         for (std::size_t i = 0; i < kCases; ++i) {
           actions.push_back({{"case", "P" + std::to_string(i)},
                              {"case_name", folders_[i]},
                              {"src", (cases_.path() / folders_[i] / "借款合同.txt").string()},
                              {"dst", gathered(i).string()},
                              {"status", "ok"},
                              {"move", false},
                              {"external", false},
                              {"note", testing::long_name(i, 900)},
                              {"op", "归集"}});
         }
         actions[at]["src"] = (cases_.path() / folders_[at] / "已删除.txt").string();
         return json{{"batch", batch_}, {"actions", actions.dump()}};
       },
       [this](const Outcome& r, Where w) {
         const std::size_t at = index_in(w, kCases);
         // Each action stands alone: the refused one is reported under its
         // case's name, every other one is carried out.
         ASSERT_TRUE(r.ok()) << r.error();
         EXPECT_EQ(r.value()["ok"], false);
         EXPECT_EQ(r.value()["done"], kCases - 1);
         const std::string src = (cases_.path() / folders_[at] / "已删除.txt").string();
         EXPECT_EQ(r.value()["errors"],
                   json::array({{{"case", folders_[at]}, {"op", "归集"}, {"error", "源文件不存在：" + src}}}));
         ASSERT_EQ(r.value()["detail"].size(), kCases);
         EXPECT_EQ(r.value()["detail"][at]["ok"], false);
         for (std::size_t i = 0; i < kCases; ++i) EXPECT_EQ(fs::exists(gathered(i)), i != at) << i;
         fs::remove_all(output_ / "归集");
       }},
  };

  for (const auto& c : commands) {
    for (Where w : {Where::start, Where::middle, Where::end}) {
      SCOPED_TRACE(std::string(c.name) + ", refused item at the " + name_of(w));
      const json args = c.args(w);
      CallLog log;
      c.check(h_.call(c.name, args), w);
      auto runs = testing::recorded_runs(log, c.module, c.action);
      testing::expect_each_fits(runs);
      if (c.whole_list_flag) {
        ASSERT_EQ(runs.size(), 1u) << "the whole list in one run";
        testing::expect_handed_by_file(runs[0], c.whole_list_flag);
      } else {
        EXPECT_GT(runs.size(), 1u) << "cut into parts";
      }
    }
  }
}

}  // namespace
}  // namespace wrenby
