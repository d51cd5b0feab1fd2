// Case-folder discovery, the batch index, folder times and document-name
// tests, and the case list command built on them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "commands/case_discovery.hpp"
#include "commands/case_list.hpp"
#include "standin_harness.hpp"

namespace wrenby::discovery {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScratchDir;
using testing::write_bytes;

constexpr uid_t kNobody = 65534;

// The cases folder every discovery test looks at. Comments give what each
// entry stands for.
void make_cases_tree(const fs::path& root) {
  write_bytes(root / "readme.txt", "");                  // the cases folder itself is never a case
  write_bytes(root / ".hidden" / "x.txt", "");           // a hidden folder is never visited
  write_bytes(root / "A" / "B" / "f.txt", "");           // A holds only folders: A/B and A/C
  fs::create_directories(root / "A" / "C");              //   an empty folder is a case
  write_bytes(root / "A-x" / "f.txt", "");               // sorts before A/B in the whole list
  write_bytes(root / "D" / "f.txt", "");                 // a file makes D a case ...
  write_bytes(root / "D" / "E" / "g.txt", "");           //   ... and E is never visited
  write_bytes(root / "H" / ".only-hidden", "");          // only a hidden file: counts as empty
  fs::create_directory_symlink(root / "A", root / "L");  // a link to a folder is nothing
  fs::create_directories(root / "M");
  fs::create_symlink(root / "A-x" / "f.txt", root / "M" / "file-link");  // a link to a file is no file
  fs::create_directories(root / "N");
  fs::create_directory_symlink(root / "A", root / "N" / "dir-link");  // nor a sub-folder
  for (const char* name : {"9", "10", "a", "B"}) write_bytes(root / "Ord" / name / "f.txt", "");
  write_bytes(root / "U" / "f.txt", "");
  fs::permissions(root / "U", fs::perms::none);  // unreadable: adds nothing, not even itself
  fs::create_directories(root / "P");
  ::mkfifo((root / "P" / "pipe").c_str(), 0644);  // a pipe is no file: P counts as empty
}

const std::vector<std::string> kDiscoveryOrder = {"A/B", "A/C",    "A-x",   "D",     "H",     "M",
                                                  "N",   "Ord/10", "Ord/9", "Ord/B", "Ord/a", "P"};

// Runs `fn` with the rights of an ordinary user, where a folder without
// permissions really cannot be listed: in a child that gives up root when the
// tests run as root. The child only reads the tree and writes to a pipe.
std::string as_ordinary_user(const fs::path& tree, const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return fn();
  // fork() is safe here only while this test is the process's one thread.
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++threads;
  if (threads != 1) return "skip: more than one thread";
  for (fs::path p = tree; p != p.root_path(); p = p.parent_path()) {
    if (p == fs::temp_directory_path()) break;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  }
  int fds[2];
  if (::pipe(fds) != 0) return "skip: no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    std::string out = fn();
    ssize_t written = ::write(fds[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

TEST(Discovery, OneTreeShowsEveryRule) {
  ScratchDir dir;
  const fs::path root = dir.path() / "cases";
  make_cases_tree(root);
  std::string seen = as_ordinary_user(dir.path(), [&] {
    std::vector<std::string> out;
    collect_case_dirs(root, "", out);
    auto listed = case_list::list_cases(root.string());
    return joined(out) + "--\n" + (listed ? joined(listed.value()) : listed.error());
  });
  if (seen.rfind("skip:", 0) == 0) GTEST_SKIP() << seen;
  std::vector<std::string> whole = kDiscoveryOrder;
  std::stable_sort(whole.begin(), whole.end());
  EXPECT_EQ(seen, joined(kDiscoveryOrder) + "--\n" + joined(whole));
  EXPECT_EQ(whole[0], "A-x") << "\"-\" sorts before \"/\"";
  fs::permissions(root / "U", fs::perms::owner_all);
}

TEST(Discovery, ACasesFolderWithOnlyFilesHasNoCase) {
  ScratchDir dir;
  write_bytes(dir.path() / "a.txt", "");
  std::vector<std::string> out;
  collect_case_dirs(dir.path(), "", out);
  EXPECT_TRUE(out.empty());
  auto listed = case_list::list_cases(dir.path().string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_TRUE(listed.value().empty());
}

TEST(Discovery, ListCasesThroughTheCommandTable) {
  testing::CommandHarness h;
  ScratchDir dir;
  write_bytes(dir.path() / "a-file", "");
  for (const char* name : {"2-b", "10-a", "B", "a"}) write_bytes(dir.path() / "cases" / name / "x.txt", "");
  fs::create_directory_symlink(dir.path() / "cases", dir.path() / "link-to-cases");

  struct Case {
    std::string cases_dir;
    Outcome expected;
  };
  const std::string file = (dir.path() / "a-file").string();
  const std::string missing = (dir.path() / "nothing").string();
  const Case cases[] = {
      {(dir.path() / "cases").string(), json{"10-a", "2-b", "B", "a"}},
      {(dir.path() / "link-to-cases").string(), json{"10-a", "2-b", "B", "a"}},
      {file, Failure{"读 cases_dir 失败: " + file + " 不是目录"}},
      {missing, Failure{"读 cases_dir 失败: " + missing + " 不是目录"}},
      {"", Failure{"读 cases_dir 失败:  不是目录"}},
  };
  for (const auto& c : cases) {
    auto got = h.call("list_cases", {{"casesDir", c.cases_dir}});
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.cases_dir;
    if (got.ok()) {
      EXPECT_EQ(got.value(), c.expected.value()) << c.cases_dir;
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
  auto refused = h.call("list_cases", json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid args `casesDir` for command `list_cases`: command list_cases missing required key casesDir");
}

// ---------------------------------------------------------------- batch index

TEST(BatchIndex, TheIdentifierAndTheNameComeFromTheRightFile) {
  ScratchDir out;
  const fs::path files = out.path() / "files";
  struct Case {
    const char* folder;
    const char* index;  // nullptr: no index.json
    const char* basic;  // nullptr: no basic.json
    CaseIndex expected;
  };
  const Case cases[] = {
      {"F1", R"({"案件识别码":"X1","被告名称":"甲"})", R"({"被告名称":"不读"})", {"批", "X1", "甲", "F1", true}},
      {"F2", "{}", R"({"案件识别码":"X","被告名称":"Y"})", {"批", "F2", "Y", "F2", true}},
      {"F3", "{not json", R"({"案件识别码":"B3","被告名称":"丙"})", {"批", "B3", "丙", "F3", false}},
      {"F4", R"({"案件识别码":7,"甲方识别码":"old"})", nullptr, {"批", "F4", "", "F4", true}},
      {"F5", R"({"甲方识别码":"OLD5","被告名称":"戊"})", nullptr, {"批", "OLD5", "戊", "F5", true}},
      {"F6", nullptr, R"({"甲方识别码":"B6","被告名称":["不是文本"]})", {"批", "B6", "", "F6", false}},
      {"F7", nullptr, nullptr, {"批", "F7", "", "F7", false}},
      {"F8", "[1,2]", "{\"案件识别码\":\"\xff\"}", {"批", "F8", "", "F8", true}},
      {".hidden", nullptr, R"({"案件识别码":"H","被告名称":"隐"})", {"批", "H", "隐", ".hidden", false}},
      // A name that is not UTF-8 ("张三" in GBK) is read by its own bytes.
      {"\xD5\xC5\xC8\xFD",
       R"({"案件识别码":"G1","被告名称":"张三"})",
       nullptr,
       {"批", "G1", "张三", "\uFFFD\uFFFD\uFFFD\uFFFD", true}},
  };
  for (const auto& c : cases) {
    fs::create_directories(files / c.folder);
    if (c.index) write_bytes(files / c.folder / "index.json", c.index);
    if (c.basic) write_bytes(files / c.folder / "basic.json", c.basic);
  }
  write_bytes(files / "not-a-folder.json", "{}");
  write_bytes(out.path() / "elsewhere" / "index.json", R"({"案件识别码":"L"})");
  fs::create_directory_symlink(out.path() / "elsewhere", files / "linked");

  auto index = build_batch_index("批", out.path());
  std::sort(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.folder < b.folder; });
  std::vector<CaseIndex> expected;
  for (const auto& c : cases) expected.push_back(c.expected);
  expected.push_back({"批", "L", "", "linked", true});
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.folder < b.folder; });
  ASSERT_EQ(index.size(), expected.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(to_json(index[i]), to_json(expected[i])) << expected[i].folder;
  }
}

TEST(BatchIndex, AMissingFilesFolderIsAnEmptyIndexWithTimeZero) {
  ScratchDir out;
  EXPECT_TRUE(build_batch_index("批", out.path()).empty());
  EXPECT_EQ(dir_mtime(out.path() / "files"), 0u);
  write_bytes(out.path() / "files", "a file, not a folder");
  EXPECT_TRUE(build_batch_index("批", out.path()).empty());
}

TEST(BatchIndex, EntriesReachThePageWithTheirKeysInByteOrder) {
  CaseIndex e{"批", "P1", "张三", "P1", true};
  EXPECT_EQ(to_json(e).dump(), R"({"batch":"批","folder":"P1","has_index":true,"name":"张三","party_id":"P1"})");
}

// ---------------------------------------------------------------- times and names

TEST(FolderTime, WholeSecondsOfTheFolderLinksFollowed) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "f");
  timespec times[2] = {{1700000000, 999999999}, {1700000123, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "f").c_str(), times, 0), 0);
  fs::create_directory_symlink(dir.path() / "f", dir.path() / "link");
  EXPECT_EQ(dir_mtime(dir.path() / "f"), 1700000123u);
  EXPECT_EQ(dir_mtime(dir.path() / "link"), 1700000123u);
  EXPECT_EQ(dir_mtime(dir.path() / "missing"), 0u);
  timespec before_1970[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "f").c_str(), before_1970, 0), 0);
  EXPECT_EQ(dir_mtime(dir.path() / "f"), 0u);
}

TEST(DocumentNames, SuffixTestAndOneListingAgree) {
  ScratchDir dir;
  const fs::path docs = dir.path() / "民事起诉状";
  fs::create_directories(docs / "x-123.docx");  // a folder counts too
  for (const char* name :
       {"民事起诉状-P-001.docx", "P2.docx", "-P3.docx", ".前缀-P4.docx", "a-P5.docx.bak", "a-P6.DOCX"}) {
    write_bytes(docs / name, "");
  }
  struct Case {
    const char* id;
    bool expected;
  };
  const Case cases[] = {{"123", true}, {"P-001", true}, {"001", true}, {"P2", false}, {"P3", true},
                        {"P4", true},  {"P5", false},   {"P6", false}, {"", false}};
  auto ids = dash_suffix_ids(docs, ".docx");
  for (const auto& c : cases) {
    const std::string suffix = std::string("-") + c.id + ".docx";
    EXPECT_EQ(dir_has_suffix(docs, suffix), c.expected) << suffix;
    EXPECT_EQ(ids.count(c.id) == 1, c.expected) << c.id;
  }
  EXPECT_TRUE(dir_has_suffix(docs, "-P3.docx")) << "a name equal to the suffix matches";
  EXPECT_FALSE(dir_has_suffix(dir.path() / "missing", ".docx"));
  EXPECT_TRUE(dash_suffix_ids(dir.path() / "missing", ".docx").empty());
}

}  // namespace
}  // namespace wrenby::discovery
