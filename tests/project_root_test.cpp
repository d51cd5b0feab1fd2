// Finding the project root and settling the data directory, over temporary
// folder trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "project_root/project_root.hpp"

namespace fs = std::filesystem;
using wrenby::Failure;
using wrenby::Result;
namespace pr = wrenby::project_root;

namespace {

// A temporary folder tree that lives as long as the object. Paths given to its methods are
// relative to the base, and missing parents are made on the way, so a test names just the leaves
// it needs.
class Tree {
 public:
  Tree() {
    // The process id keeps test processes running side by side apart, and the counter keeps trees
    // within one process apart. An earlier process may have had the same id and left its folder
    // behind, hence the removal before the folder is made.
    base_ = fs::temp_directory_path() / ("wrenby-root-" + std::to_string(::getpid()) + "-" + std::to_string(n_++));
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  ~Tree() { fs::remove_all(base_); }
  fs::path dir(const std::string& rel) {
    fs::create_directories(base_ / rel);
    return base_ / rel;
  }
  fs::path file(const std::string& rel, const std::string& text = "") {
    fs::create_directories((base_ / rel).parent_path());
    std::ofstream(base_ / rel) << text;
    return base_ / rel;
  }
  // Makes a folder qualify as a project root by giving it both atoms and shared. For the base
  // itself the prefix must stay empty: a leading slash would make the path absolute, and joining
  // it would drop the base.
  void root(const std::string& rel) {
    std::string prefix = rel.empty() ? "" : rel + "/";
    dir(prefix + "atoms");
    dir(prefix + "shared");
  }
  // Joining an empty path would add a trailing separator, and the result would no longer compare
  // equal to the base as a path.
  fs::path operator/(const std::string& rel) const { return rel.empty() ? base_ : base_ / rel; }

 private:
  static inline int n_ = 0;
  fs::path base_;
};

// Fills every input with a fixed answer, so settle sees nothing of the real machine unless a test
// asks for it. The lambdas hold copies, because they are called after this function has returned.
// The default app data path does not exist; a test that gets that far must pass its own.
pr::Inputs inputs(const fs::path& exe, std::optional<fs::path> resources = std::nullopt,
                  std::optional<std::string> env = std::nullopt, fs::path app_data = "/nonexistent/app-data") {
  pr::Inputs in;
  in.current_exe = [exe]() -> Result<fs::path> { return exe; };
  in.resource_dir = [resources] { return resources; };
  in.app_data_dir = [app_data]() -> Result<fs::path> { return app_data; };
  in.data_dir_env = env;
  in.working_dir = "/";
  return in;
}

}  // namespace

// Each case makes the expected folder qualify together with some that come later in the order, so
// a wrong order picks a wrong folder instead of finding nothing. In the last case both app and the
// base qualify, and app wins as the nearer one above app/bin.
TEST(ProjectRoot, CandidatesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;  // folders made to qualify
    std::string expected;            // relative to the tree
  };
  const std::vector<Case> cases = {
      {"resource folder first", {"res", "app/Resources", "app/bin/resources", "app/bin"}, "res"},
      {"Resources beside the bin folder", {"app/Resources", "app/bin/resources", "app"}, "app/Resources"},
      {"resources inside the bin folder", {"app/bin/resources", "app"}, "app/bin/resources"},
      {"the bin folder itself", {"app/bin", "app"}, "app/bin"},
      {"nearest ancestor", {"app", ""}, "app"},
  };
  for (const auto& c : cases) {
    Tree t;
    t.file("app/bin/wrenby");
    for (const auto& r : c.roots) t.root(r);
    // The data directory is given through the environment value so that it stays inside the tree;
    // with the resource folder as root it would otherwise fall to the app data path. The resource
    // path is passed in every case but exists just in the first, so the others also show that a
    // missing one is skipped.
    auto got = pr::settle(inputs(t / "app/bin/wrenby", t / "res", std::string((t / "data").string())));
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(got.value().root, t / c.expected) << c.name;
  }
}

// Two near misses lie on the way up: app/bin has no shared at all, and in app it is a file. The
// walk has to pass both and stop at the base.
TEST(ProjectRoot, QualifyingNeedsBothFolders) {
  Tree t;
  t.file("app/bin/wrenby");
  t.dir("app/bin/atoms");  // no shared/
  t.dir("app/atoms");
  t.file("app/shared", "a file, not a folder");
  t.root("");  // the tree's own base qualifies
  auto got = pr::settle(inputs(t / "app/bin/wrenby", std::nullopt, std::string((t / "data").string())));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().root, t / "");
}

TEST(ProjectRoot, MissingRootNamesTheExecutable) {
  Tree t;
  auto exe = t.file("lonely/bin/wrenby");
  // Only the temp tree's ancestors could qualify; make sure none of them does.
  for (fs::path p = exe.parent_path(); p != p.parent_path(); p = p.parent_path()) ASSERT_FALSE(pr::qualifies(p));
  auto got = pr::settle(inputs(exe));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "无法定位项目根目录（在 " + exe.string() + " 及其父目录中未找到 atoms/ 和 shared/）");
}

TEST(ProjectRoot, ExecutableFailures) {
  pr::Inputs in = inputs("/x");
  in.current_exe = []() -> Result<fs::path> { return Failure{"boom"}; };
  EXPECT_EQ(pr::settle(in).error(), "获取当前可执行文件路径失败: boom");
  // A bare file name has an empty parent path, so there is no folder from which the search could
  // start.
  in.current_exe = []() -> Result<fs::path> { return fs::path("wrenby"); };
  EXPECT_EQ(pr::settle(in).error(), "可执行文件没有父目录");
}

// The order is the environment value, then the app data folder if the root came from the resource
// folder, then the root itself. An installed resource folder is thus not used for data.
TEST(ProjectRoot, DataDirectory) {
  struct Case {
    const char* name;
    bool resource_root;              // the root is the resource folder
    std::optional<std::string> env;  // KESTRELO_DATA_DIR, with {T} for the tree
    std::string expected;            // relative to the tree, "" = the root
  };
  const std::vector<Case> cases = {
      {"env set, made with its parents", false, "{T}/deep/er/data", "deep/er/data"},
      {"env wins over the resource folder", true, "{T}/env-data", "env-data"},
      {"env empty counts as unset", false, "", "app"},
      {"unset, root found by the walk", false, std::nullopt, "app"},
      {"unset, root in the resource folder", true, std::nullopt, "appdata/com.kestrelo.app"},
  };
  for (const auto& c : cases) {
    Tree t;
    t.file("app/bin/wrenby");
    t.root("app");
    // Now both res and app qualify, and the resource folder is taken first; this is what sets the
    // two kinds of root apart.
    if (c.resource_root) t.root("res");
    std::optional<std::string> env;
    if (c.env) {
      env = *c.env;
      // The tree's path is known only at run time, so the three characters of the placeholder are
      // replaced here. An empty value has no placeholder and is passed on as set but empty, which
      // is not the same input as nullopt.
      if (auto at = env->find("{T}"); at != std::string::npos) env->replace(at, 3, (t / "").string());
    }
    auto got = pr::settle(inputs(t / "app/bin/wrenby", t / "res", env, t / "appdata/com.kestrelo.app"));
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    // Both sides are resolved because the temporary folder may itself be reached through a
    // symbolic link.
    fs::path want = fs::weakly_canonical(t / c.expected);
    EXPECT_EQ(fs::weakly_canonical(got.value().data_dir), want) << c.name;
    EXPECT_TRUE(fs::is_directory(got.value().data_dir)) << c.name;
  }
}

TEST(ProjectRoot, RelativeDataDirIsAnchoredAtTheWorkingFolder) {
  Tree t;
  t.file("app/bin/wrenby");
  t.root("app");
  auto in = inputs(t / "app/bin/wrenby", std::nullopt, std::string("rel/data"));
  // This folder differs from the test process's own working directory, so a path resolved against
  // the latter would fail the comparison below.
  in.working_dir = t / "cwd";
  auto got = pr::settle(in);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got.value().data_dir.is_absolute());
  EXPECT_EQ(got.value().data_dir, t / "cwd" / "rel/data");
}

TEST(ProjectRoot, DataDirThatCannotBeCreated) {
  Tree t;
  t.file("app/bin/wrenby");
  t.root("app");
  // A regular file stands where a parent folder is needed, so creating the directory fails
  // whatever rights the user has.
  t.file("blocker", "a file");
  auto got = pr::settle(inputs(t / "app/bin/wrenby", std::nullopt, (t / "blocker/data").string()));
  ASSERT_FALSE(got.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // system's reason after the bracket differs between platforms and is left open.
  EXPECT_EQ(got.error().rfind("创建 data_dir 失败: " + (t / "blocker/data").string() + " (", 0), 0u) << got.error();
}

TEST(ProjectRoot, AppDataFolderThatCannotBeFound) {
  Tree t;
  t.file("app/bin/wrenby");
  // With the root in the resource folder and no environment value, settle has to ask for the app
  // data folder, and so meets the failure.
  t.root("res");
  auto in = inputs(t / "app/bin/wrenby", t / "res");
  in.app_data_dir = []() -> Result<fs::path> { return Failure{"no home"}; };
  EXPECT_EQ(pr::settle(in).error(), "获取 app_data_dir 失败: no home");
}

TEST(ProjectRoot, ConfigSeededOnlyWhenAbsent) {
  struct Case {
    const char* name;
    bool has_template;
    // Here nullopt means no file, while an empty string means a file without content. An empty
    // file still counts as existing and must not be filled.
    std::optional<std::string> existing;  // config.yaml already in the data dir
    std::optional<std::string> expected;  // config.yaml afterwards
  };
  const std::vector<Case> cases = {
      {"seeded from the template", true, std::nullopt, "template: 1\n"},
      {"an existing file is left alone", true, "mine: 2\n", "mine: 2\n"},
      {"an empty existing file is left alone", true, "", ""},
      {"no template, no file", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Tree t;
    t.file("app/bin/wrenby");
    t.root("app");
    // The template lies in the project root and the config in the data directory, two different
    // folders in this test.
    if (c.has_template) t.file("app/config.example.yaml", "template: 1\n");
    if (c.existing) t.file("data/config.yaml", *c.existing);
    auto got = pr::settle(inputs(t / "app/bin/wrenby", std::nullopt, (t / "data").string()));
    ASSERT_TRUE(got.ok()) << c.name;
    fs::path config = t / "data/config.yaml";
    if (!c.expected) {
      EXPECT_FALSE(fs::exists(config)) << c.name;
      continue;
    }
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, *c.expected) << c.name;
  }
}

// Unlike settle, which hands back its result, init keeps it for the whole process. A second test
// calling init in the same process would therefore meet the refusal checked below.
TEST(ProjectRoot, InitStoresOnceAndExportsTheDataDir) {
  Tree t;
  t.file("app/bin/wrenby");
  t.root("app");
  auto in = inputs(t / "app/bin/wrenby", std::nullopt, (t / "data").string());
  ASSERT_TRUE(pr::init(in).ok());
  EXPECT_EQ(pr::project_root_path(), (t / "app").string());
  EXPECT_EQ(std::string(std::getenv("KESTRELO_DATA_DIR")), (t / "data").string());
  EXPECT_EQ(pr::init(in).error(), "project_root 已初始化");
  // The refused second call must leave the stored root as it was.
  EXPECT_EQ(pr::project_root_path(), (t / "app").string());
}
