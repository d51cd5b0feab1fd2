// A child ends when its app dies, however the app dies: the launcher every
// child starts as sets a parent-death signal, which reaches the child even
// after a SIGKILL of the app. The signal follows the thread that spawned the
// child, so an app's thread that ends takes no child along; and without its
// launcher no child starts at all.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "python/spawn.hpp"
#include "runner_fixture.hpp"
#include "runner_test_env.hpp"

namespace wrenby::python {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string root() { return testing::runner_process_root().dir.string(); }

// Cleans up after a test, whatever it asserted: no process of its tag stays.
class Scratch {
 public:
  explicit Scratch(const std::string& what)
      : dir_(testing::make_temp_dir("wrenby-child-death")), tag_(testing::unique_tag(what)) {}
  ~Scratch() {
    testing::kill_tagged(tag_);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name) const { return dir_ / name; }
  const std::string& tag() const { return tag_; }
  // Steps that keep the child running for as long as nobody makes "never".
  std::vector<std::string> held(const std::string& name) const {
    return {"--tag", tag_, "--write-pid", file(name + ".pid").string(), "--wait-file", file("never").string()};
  }

 private:
  fs::path dir_;
  std::string tag_;
};

// The app of these tests (child_death_parent.cpp), run from `exe` on the
// steps of a held child.
Spawned start_app(const std::string& exe, const std::vector<std::string>& steps) {
  SpawnRequest req;
  req.program = exe;
  req.args = {root()};
  req.args.insert(req.args.end(), steps.begin(), steps.end());
  req.cwd = root();
  req.env = inherited_environment();
  req.search_path = inherited_search_path();
  req.in = Stdio::null;
  req.err = Stdio::inherit;
  auto spawned = spawn_process(req);
  EXPECT_TRUE(spawned.ok()) << spawned.error();
  return spawned ? std::move(spawned).value() : Spawned{};
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

pid_t parent_of(pid_t pid) {
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(stat.substr(close + 4)));  // ") S 1234"
}

// True once the process of `pidfd` has ended, waiting `bound` at most.
bool ends_within(int pidfd, std::chrono::milliseconds bound) {
  pollfd p{pidfd, POLLIN, 0};
  int n;
  while ((n = ::poll(&p, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
  }
  return n == 1;
}

TEST(ChildDeath, AChildEndsWhenItsAppIsKilled) {
  Scratch scratch("app-killed");
  Spawned app = start_app(WRENBY_CHILD_DEATH_PARENT, scratch.held("child"));
  ASSERT_GT(app.pid, 0);
  const pid_t child = testing::wait_for_pid_file(scratch.file("child.pid"));
  ASSERT_GT(child, 0) << "the app started its child";
  EXPECT_EQ(parent_of(child), app.pid) << "the launcher became the child, in the same process";
  UniqueFd child_fd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  ASSERT_TRUE(child_fd) << std::strerror(errno);

  ASSERT_EQ(::kill(app.pid, SIGKILL), 0);
  const int status = reap(app.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The child would sleep on for good; the bound only ends a failed test.
  EXPECT_TRUE(ends_within(child_fd.get(), seconds(30))) << "the child outlived its app";
}

TEST(ChildDeath, AChildOutlivesTheThreadThatStartedIt) {
  const std::string code =
      "import signal, sys, time\n"
      "signal.signal(signal.SIGTERM, lambda *_: sys.exit(7))\n"
      "print('ready', flush=True)\n"
      "time.sleep(600)\n";
  Scratch scratch("thread-ended");
  Spawned child;
  std::string ready;
  pid_t starter_tid = 0;
  std::thread starter([&] {
    starter_tid = ::gettid();
    SpawnRequest req;
    req.program = testing::runner_process_root().interpreter;
    req.args = {"-c", code, scratch.tag()};
    req.cwd = root();
    req.env = inherited_environment();
    req.search_path = inherited_search_path();
    req.in = Stdio::null;
    req.err = Stdio::inherit;
    auto spawned = spawn_process(req);
    if (!spawned) return;
    child = std::move(spawned).value();
    // The thread ends only once the child runs its own code: its
    // parent-death signal is set by then.
    char c;
    while (::read(child.out.get(), &c, 1) == 1 && c != '\n') ready.push_back(c);
  });
  starter.join();
  ASSERT_GT(child.pid, 0) << "the child started";
  ASSERT_EQ(ready, "ready");
  // The thread has handed its children on once the kernel has let it go.
  ASSERT_TRUE(testing::eventually([&] { return !fs::exists("/proc/self/task/" + std::to_string(starter_tid)); }));

  // A SIGKILL sent when the thread ended would come before this SIGTERM.
  ASSERT_EQ(::kill(child.pid, SIGTERM), 0);
  const int status = reap(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7)
      << "the child ran until it was asked to end; status " << status;
}

TEST(ChildDeath, WithoutItsLauncherNoChildStarts) {
  Scratch scratch("no-launcher");
  const fs::path alone = scratch.file("alone") / "child_death_parent";
  fs::create_directories(alone.parent_path());
  fs::copy_file(WRENBY_CHILD_DEATH_PARENT, alone);
  fs::permissions(alone, fs::perms::owner_all);

  Spawned app = start_app(alone.string(), scratch.held("child"));
  ASSERT_GT(app.pid, 0);
  const std::string printed = read_to_end(app.out.get());
  const int status = reap(app.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Not even the interpreter's probe.
  EXPECT_EQ(printed, "未找到 Python 解释器（cwd=" + root() + "）；最后尝试: python 无法启动: 找不到子进程启动器 " +
                         (alone.parent_path() / "wrenby-child-launcher").string() + "\n");
  EXPECT_FALSE(fs::exists(scratch.file("child.pid"))) << "no child ran";
}

}  // namespace
}  // namespace wrenby::python
