// The batch module's own refusals of bad and clashing names: a caller that
// counts any answer of create or update as success must see a failed run
// (no RESULT line, the reason in the failure text), whatever reaches the
// module.
#include "python/runner.hpp"
#include "standin_harness.hpp"

namespace wrenby {
namespace {

using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;

class BatchNamesTest : public ::testing::Test {
 protected:
  // Straight to the module, past the checks of the commands.
  Outcome batch_module(ArgList args) {
    return h_.runtime().block_on(python::run_atom_quiet(project_root::project_root_path(), "batch", std::move(args)));
  }
  ArgList create(const std::string& name) {
    return {"create", "--name", name, "--cases-dir", "/c", "--taizhang", "/t"};
  }
  std::vector<std::string> names() {
    auto listed = batch_module({"list"});
    EXPECT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> out;
    for (const auto& b : listed.value()["batches"]) out.push_back(b["name"]);
    return out;
  }

  CommandHarness h_;
};

TEST_F(BatchNamesTest, BadAndClashingNamesFailTheRunOnCreateAndRename) {
  ASSERT_TRUE(batch_module(create("甲批")).ok());
  ASSERT_TRUE(batch_module(create("乙批")).ok());
  const auto before = names();
  const std::pair<std::string, std::string> cases[] = {
      {"", "批次名不能为空"},
      {" ", "批次名不能为空"},
      {".", "批次名不能为空"},
      {"..", "批次名不能包含 / \\ 或 ..: .."},
      {"a/b", "批次名不能包含 / \\ 或 ..: a/b"},
      {"a\\b", "批次名不能包含 / \\ 或 ..: a\\b"},
      {"全局", "「全局」是保留名称，不能作为批次名"},
      {"乙批", "批次已存在：乙批"},
  };
  for (const auto& [name, reason] : cases) {
    for (const ArgList& args : {create(name), ArgList{"update", "--batch", "甲批", "--name", name}}) {
      auto r = batch_module(args);
      ASSERT_FALSE(r.ok()) << args[0] << " of \"" << name << "\" answered " << r.value().dump();
      // An empty name on create is a missing required value, named as such.
      const std::string why = name.empty() && args[0] == "create" ? "缺少参数 --name" : reason;
      EXPECT_NE(r.error().find(why), std::string::npos) << args[0] << " \"" << name << "\": " << r.error();
    }
  }
  EXPECT_EQ(names(), before) << "nothing was created or renamed";

  auto same = batch_module({"update", "--batch", "甲批", "--name", "甲批"});
  EXPECT_TRUE(same.ok()) << "keeping its own name is no clash: " << same.error();
}

TEST_F(BatchNamesTest, DetectRefusalsFailTheRun) {
  for (const std::string& path :
       std::vector<std::string>{"", "/没有/台账.xlsx", std::string(WRENBY_RESOURCES) + "/README.md"}) {
    auto r = batch_module({"detect", "--taizhang", path});
    EXPECT_FALSE(r.ok()) << path << ": " << r.value().dump();
  }
}

}  // namespace
}  // namespace wrenby
