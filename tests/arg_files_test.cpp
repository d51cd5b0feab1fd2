// Lists too long for a command line, handed to a child by file: what stays on
// the command line, what moves and in which form, the private files and
// their folder marked with the app's process and gone with their holder,
// and the folders a killed app left, swept at the next start.
#include <sys/stat.h>
#include <unistd.h>

#include "commands/arg_files.hpp"
#include "commands/arg_limits.hpp"
#include "lib/process_mark.hpp"
#include "long_list_harness.hpp"

namespace wrenby::arg_files {
namespace {

namespace fs = std::filesystem;
using python::ArgList;
using testing::read_bytes;

// One byte past the longest single argument. The first test accepts exactly kArgumentBytes and
// refuses this, so a list holding it can't go to a child unless the value moves to a file.
const std::string kLong(arg_limits::kArgumentBytes + 1, 'x');

// Uses lstat, so a link would report its own mode instead of its target's. The mask drops the file
// type and keeps the permission and special bits, which lets callers compare with plain 0700 or
// 0600. If lstat fails, the test records it and the zeroed struct gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ArgLimits, OneArgumentAndTheWholeList) {
  testing::init_standin_root();
  EXPECT_TRUE(arg_limits::fits({"--a", std::string(arg_limits::kArgumentBytes, 'x')}));
  EXPECT_FALSE(arg_limits::fits({"--a", kLong}));
  // Many arguments each small: the sum counts, with a pointer each.
  const std::size_t each = 1000;
  // Each string leaves room for its NUL and its pointer, so it costs exactly 1000 bytes: 991
  // letters + 1 + 8 with 8-byte pointers. The division rounds down, so one more argument always
  // passes the budget: a budget of 2500 would give 3 arguments, 3000 bytes.
  ArgList many(arg_limits::list_budget() / each + 1, std::string(each - 1 - sizeof(char*), 'y'));
  EXPECT_FALSE(arg_limits::fits(many));
  many.resize(many.size() / 2);
  EXPECT_TRUE(arg_limits::fits(many));
  // Two letters and a NUL make 3, the empty string still costs its NUL, and each argument adds a
  // pointer: 20 bytes with 8-byte pointers.
  EXPECT_EQ(arg_limits::bytes_of({"ab", ""}), 3 + 1 + 2 * sizeof(char*));
}

TEST(ArgFiles, WhatFitsStaysOnTheCommandLine) {
  testing::init_standin_root();
  ArgFiles files;
  const ArgList args = {"chat", "--batch", "b", "--folders", R"(["a"])"};
  // The flag is offered as movable, yet the short list must come back unchanged: being movable is
  // no reason to move.
  auto fitted = fit(args, {Movable::value("--folders")}, files);
  ASSERT_TRUE(fitted.ok()) << fitted.error();
  EXPECT_EQ(fitted.value(), args);
  EXPECT_TRUE(files.folder().empty()) << "no folder is made for nothing";
}

TEST(ArgFiles, TheLongestMoveUntilTheListFits) {
  testing::init_standin_root();
  // Half the single-argument limit, so it is long but passable. It must stay on the command line
  // although its flag is movable too.
  const std::string mid(arg_limits::kArgumentBytes / 2, 'm');
  // Declared outside the block so that the paths outlive the ArgFiles and can be checked once it
  // is destroyed.
  std::string kept_folder, first, second;
  {
    ArgFiles files;
    // A message that spells a flag stays where it is: the flag's last occurrence moves.
    const ArgList args = {"chat", "--message", "--folders", "--history", mid, "--folders", kLong};
    auto fitted = fit(args, {Movable::value("--history"), Movable::value("--folders")}, files);
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    const ArgList& got = fitted.value();
    ASSERT_EQ(got.size(), 7u);
    // The seventh argument is left out because its path is chosen at run time; its contents,
    // folder and mode are checked on their own below.
    EXPECT_EQ((ArgList{got[0], got[1], got[2], got[3], got[4], got[5]}),
              (ArgList{"chat", "--message", "--folders", "--history", mid, "--folders-file"}))
        << "only the one too long moved";
    first = got[6];
    EXPECT_EQ(read_bytes(first), kLong);
    kept_folder = files.folder();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(kept_folder));
    EXPECT_EQ(mode_of(kept_folder), 0700u);
    EXPECT_EQ(mode_of(first), 0600u);
    // Reads the mark back out of the folder's name, which is all that a later start has to tell
    // whose folder it is.
    auto named = process_mark::read_name(fs::path(kept_folder).filename().string(), "wrenby-args");
    ASSERT_TRUE(named) << kept_folder;
    const process_mark::Mark own = process_mark::own();
    // The pid is compared with getpid() and not with own.pid, so the mark is tied to the real
    // process and not just to itself.
    EXPECT_EQ((std::tuple{named->mark.host, named->mark.boot, named->mark.pid, named->mark.start}),
              (std::tuple{own.host, own.boot, ::getpid(), own.start}))
        << kept_folder;
    EXPECT_FALSE(process_mark::left_over(named->mark)) << "the folder of a live app stays";

    // A list of paths goes as one file, each path ended by a NUL byte; the
    // flags after it stay.
    ArgList paths = {"files", "--paths"};
    // Each path has at least 3994 bytes, and its NUL and pointer bring it to 4003 with 8-byte
    // pointers. Dividing the budget by 4000 and adding 10 therefore passes it, although no single
    // path is too long.
    const std::size_t n = arg_limits::list_budget() / 4000 + 10;
    for (std::size_t i = 0; i < n; ++i) paths.push_back("/p/" + std::string(3990, 'a') + std::to_string(i));
    std::string expected;
    // Starts at 2 to skip the subcommand and the flag, and runs before "--after" is appended, so
    // the expected bytes hold the paths alone.
    for (std::size_t i = 2; i < paths.size(); ++i) expected += paths[i] + '\0';
    paths.push_back("--after");
    // The count n marks where the list ends; "--after" comes right behind the last path and must
    // not be taken for one. What remains is "files", "--paths-file", the file's path and
    // "--after".
    auto listed = fit(paths, {Movable::list_of("--paths", n)}, files);
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed.value().size(), 4u);
    EXPECT_EQ(listed.value()[1], "--paths-file");
    EXPECT_EQ(listed.value()[3], "--after");
    second = listed.value()[2];
    EXPECT_EQ(read_bytes(second), expected);
    EXPECT_NE(first, second);
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(kept_folder)) << "the folder goes with its files";
}

// Flags are found where the app put them, never in a value that spells one:
// each row's long value moves, every other argument stays as it was.
TEST(ArgFiles, AFlagIsFoundAtItsPlaceNeverInAValueThatSpellsIt) {
  testing::init_standin_root();
  const std::vector<Movable> chat = {Movable::value("--message"), Movable::value("--history"),
                                     Movable::value("--files"), Movable::value("--folders")};
  struct Case {
    const char* what;
    ArgList args;
    std::vector<Movable> movable;
    ArgList expected;  // "PATH" where the file's path goes
    std::string moved;
  };
  // In the last row the list has two items, so the third "--files" is a path while the second is
  // the flag. Both items move, and the file holds "--files", a NUL, the long value and a NUL.
  const Case cases[] = {
      {"a value equal to the flag before the one that moves",
       {"chat", "--batch", "b", "--message", "m", "--files", "--files", "--folders", kLong},
       chat,
       {"chat", "--batch", "b", "--message", "m", "--files", "--files", "--folders-file", "PATH"},
       kLong},
      {"a message equal to the flag that moves, before it",
       {"chat", "--batch", "b", "--message", "--folders", "--folders", kLong},
       chat,
       {"chat", "--batch", "b", "--message", "--folders", "--folders-file", "PATH"},
       kLong},
      {"a value equal to the flag that moves, after it",
       {"chat", "--batch", "b", "--message", kLong, "--history", "--message"},
       chat,
       {"chat", "--batch", "b", "--message-file", "PATH", "--history", "--message"},
       kLong},
      {"a batch named like the list's flag, after the list",
       {"file-batch", "--folders-json", kLong, "--batch", "--folders-json", "--submit", "--headless"},
       {Movable::value("--folders-json")},
       {"file-batch", "--folders-json-file", "PATH", "--batch", "--folders-json", "--submit", "--headless"},
       kLong},
      {"a value equal to the flag-file word",
       {"chat", "--batch", "--folders-file", "--message", "m", "--folders", kLong},
       chat,
       {"chat", "--batch", "--folders-file", "--message", "m", "--folders-file", "PATH"},
       kLong},
      {"a batch named like a list flag before the list",
       {"plan", "--batch", "--files", "--files", "--files", kLong, "--no-vlm"},
       {Movable::list_of("--files", 2)},
       {"plan", "--batch", "--files", "--files-file", "PATH", "--no-vlm"},
       std::string("--files") + '\0' + kLong + '\0'},
  };
  for (const auto& c : cases) {
    ArgFiles files;
    auto fitted = fit(c.args, c.movable, files);
    ASSERT_TRUE(fitted.ok()) << c.what << ": " << fitted.error();
    ArgList got = fitted.value();
    auto path = std::find(c.expected.begin(), c.expected.end(), "PATH") - c.expected.begin();
    // Stops before got is indexed out of range when the fitted list is shorter than expected.
    ASSERT_LT(static_cast<std::size_t>(path), got.size()) << c.what;
    const std::string file = got[path];
    // Puts the placeholder where the run-time path was, so the whole lists can be compared in one
    // step.
    got[path] = "PATH";
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(read_bytes(file), c.moved) << c.what;
  }
}

// The too long value belongs to "--actions", which isn't offered as movable, and the flag that is
// offered doesn't occur. Nothing can move, so fit must return an error.
TEST(ArgFiles, AListThatCannotBeMadeToFitIsRefused) {
  testing::init_standin_root();
  ArgFiles files;
  auto refused = fit({"apply", "--actions", kLong}, {Movable::value("--history")}, files);
  ASSERT_FALSE(refused.ok());
  // rfind from position 0 is a prefix test; the rest of the message stays open.
  EXPECT_EQ(refused.error().rfind("启动 python 失败: 参数过长（", 0), 0u) << refused.error();
}

// A pid no process can hold: pids stay below pid_max.
pid_t no_such_pid() { return static_cast<pid_t>(std::stol(read_bytes("/proc/sys/kernel/pid_max"))); }

TEST(ArgFiles, TheStartRemovesOnlyFoldersThatAKilledAppOfThisHostAndBootLeft) {
  testing::ScratchDir tmp;
  // Points the temporary folder at the scratch directory, so that the sweep finds these entries
  // there.
  testing::ScopedEnv in_tmp("TMPDIR", tmp.path().string());
  const process_mark::Mark own = process_mark::own();
  // The boot id must not be empty, because its first letter is read below to build a different
  // one.
  ASSERT_FALSE(own.boot.empty()) << "this boot's id";
  ASSERT_GT(own.start, 0u);
  auto marked = [&](process_mark::Mark m, const std::string& letters = "Ab3xYz") {
    return process_mark::name_start("wrenby-args", m) + letters;
  };
  // Copies this process's mark and changes what the caller names, so a row differs from a live
  // app's mark in known fields.
  auto with = [&](auto change) {
    process_mark::Mark m = own;
    change(m);
    return m;
  };
  const process_mark::Mark dead = with([](auto& m) { m.pid = no_such_pid(); });
  enum Kind { folder, file, link };
  struct Case {
    const char* what;
    std::string name;
    Kind kind;
    bool swept;
  };
  // The marks of another host and another boot also carry the dead pid, so a sweep that looked at
  // the pid alone would remove them. The last row has this process's live pid with a different
  // start time, which shows that the pid's holder is another process.
  const Case cases[] = {
      {"a folder of the old form", "wrenby-args-Ab3xYz", folder, false},
      {"a mark of another host", marked(with([&](auto& m) {
         m.host = own.host + "x";
         m.pid = dead.pid;
       })),
       folder, false},
      {"a mark of another boot", marked(with([&](auto& m) {
         // Picks a letter that differs from the first one of the real id, so the two ids can't be
         // equal.
         m.boot = std::string(32, own.boot[0] == 'a' ? 'b' : 'a');
         m.pid = dead.pid;
       })),
       folder, false},
      {"a live app's", marked(own), folder, false},
      {"letters cut short", marked(dead, "Ab3"), folder, false},
      {"something after the letters", marked(dead, "Ab3xYz.old"), folder, false},
      {"a file, not a folder", marked(dead, "file01"), file, false},
      {"a link to a folder", marked(dead, "link01"), link, false},
      {"a gone app's", marked(dead), folder, true},
      {"a pid another process holds now", marked(with([](auto& m) { m.start += 1; })), folder, true},
  };
  const fs::path elsewhere = tmp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  testing::write_bytes(elsewhere / "kept", "kept");
  for (const auto& c : cases) {
    const fs::path p = tmp.path() / c.name;
    // The folder isn't empty, so removing it has to take its contents too.
    if (c.kind == folder) testing::write_bytes(p / "1-actions", "[]");  // a list handed over
    if (c.kind == file) testing::write_bytes(p, "a file");
    if (c.kind == link) fs::create_directory_symlink(elsewhere, p);
  }

  sweep_left_over_folders();

  for (const auto& c : cases) {
    // symlink_status looks at the entry itself, so a link counts as present whatever became of its
    // target.
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp.path() / c.name)), !c.swept) << c.what << ": " << c.name;
  }
  EXPECT_EQ(read_bytes(elsewhere / "kept"), "kept") << "nothing is removed through a link";
}

}  // namespace
}  // namespace wrenby::arg_files
