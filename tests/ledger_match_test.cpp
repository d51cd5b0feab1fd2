// Which ledger row a case folder gets, as the stand-in's steps read it: the
// first row whose case ID occurs in the folder's path, else the first whose
// debtor's name does, else none (the name is then guessed from the folder).
// The rows are found by lookup rather than by a scan of the ledger, so the
// order rules are what this pins down.
#include <string>

#include "standin_harness.hpp"

namespace wrenby {
namespace {

using testing::CommandHarness;
using testing::ScratchDir;
using testing::write_bytes;

class LedgerMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    batch_ = testing::per_test_name("台账匹配-");
    write_bytes(package_.path() / "台账.csv",
                "案件ID,姓名\n"
                "K01,甲某\n"
                "K0,乙某\n"
                ",丙某\n"
                "K02,丙某二\n");
    for (const char* folder : kFolders) write_bytes(package_.path() / "cases" / folder / "借款合同.txt", "合同");
    auto created = h_.call("create_batch", {{"name", batch_},
                                            {"casesDir", (package_.path() / "cases").string()},
                                            {"taizhangPath", (package_.path() / "台账.csv").string()}});
    ASSERT_TRUE(created.ok()) << created.error();
  }
  void TearDown() override { h_.call("delete_batch", {{"batch", batch_}, {"withRules", true}, {"withOutput", true}}); }

  static constexpr const char* kFolders[] = {"甲某_K01", "乙某_K09", "丙某_X1", "丁某_K02x", "甲某_K02", "戊某_Z"};

  CommandHarness h_;
  ScratchDir package_;
  std::string batch_;
};

TEST_F(LedgerMatch, TheFirstRowByCaseIdThenByNameElseTheFolder) {
  struct Case {
    const char* folder;
    const char* debtor;
    const char* why;
  };
  const Case cases[] = {
      {"甲某_K01", "甲某", "two IDs occur (K01, K0): the earlier row"},
      {"乙某_K09", "乙某", "a short ID occurs inside a longer one"},
      {"丙某_X1", "丙某", "no ID occurs: the row whose name does"},
      {"丁某_K02x", "乙某", "K0 and K02 occur: the earlier row, not the longer ID"},
      {"甲某_K02", "乙某", "an ID wins over an earlier row's name"},
      {"戊某_Z", "戊某", "no row at all: the name from the folder"},
  };
  for (const auto& c : cases) {
    auto got = h_.call("run_extract", {{"folder", c.folder}, {"batch", batch_}});
    ASSERT_TRUE(got.ok()) << c.folder << ": " << got.error();
    EXPECT_EQ(got.value()["被告名称"], c.debtor) << c.folder << ": " << c.why;
  }
}

}  // namespace
}  // namespace wrenby
