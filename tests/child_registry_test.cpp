// The registry of the children the app started: at the app's end every child
// is killed with its process group and reaped, the groups that children left
// running are ended too, and nothing else is signalled.
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python/child_process.hpp"
#include "python/child_registry.hpp"
#include "python/python_command.hpp"
#include "python/runner.hpp"
#include "runner_fixture.hpp"
#include "runner_test_env.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace wrenby::python {
namespace {

namespace fs = std::filesystem;
using testing::TestRuntime;

std::string root() { return testing::runner_process_root().dir.string(); }
std::string interpreter() { return testing::runner_process_root().interpreter; }

// Cleans up after a test, whatever it asserted: no process of its tag stays.
class Scratch {
 public:
  explicit Scratch(const std::string& what)
      : dir_(testing::make_temp_dir("wrenby-registry")), tag_(testing::unique_tag(what)) {}
  ~Scratch() {
    testing::kill_tagged(tag_);
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name) const { return dir_ / name; }
  const std::string& tag() const { return tag_; }
  // Steps of fixtures/runner_root/atoms/steps.py that keep the child running
  // for as long as nobody makes the file "never".
  ArgList held(const std::string& name) const {
    return {"--tag", tag_, "--write-pid", file(name + ".pid").string(), "--wait-file", file("never").string()};
  }

 private:
  fs::path dir_;
  std::string tag_;
};

ArgList joined(ArgList a, const ArgList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A child of the steps module that leads its own group, joined to `registry`.
std::shared_ptr<ChildProcess> start_child(TestRuntime& rt, ChildRegistry& registry, const ArgList& steps) {
  auto spawned = spawn_process(python_command(interpreter(), "atoms.steps", steps, root()));
  EXPECT_TRUE(spawned.ok()) << spawned.error();
  if (!spawned) return nullptr;
  Spawned& s = spawned.value();
  return std::make_shared<ChildProcess>(rt.io().get_executor(), s.pid, std::move(s.pidfd), true,
                                        ChildProcess::OnDrop::leave, registry);
}

bool gone(pid_t pid) { return !testing::process_alive(pid); }

TEST(ChildRegistry, EndsEveryChildWithItsGroupAndReapsIt) {
  TestRuntime rt;
  ChildRegistry registry;
  Scratch scratch("end-all");
  std::vector<std::shared_ptr<ChildProcess>> children;
  std::vector<pid_t> grandchildren;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "child" + std::to_string(i);
    auto grandchild_file = scratch.file(name + ".grandchild");
    children.push_back(
        start_child(rt, registry, joined({"--grandchild", grandchild_file.string()}, scratch.held(name))));
    ASSERT_TRUE(children.back());
    ASSERT_GT(testing::wait_for_pid_file(scratch.file(name + ".pid")), 0);
    grandchildren.push_back(testing::wait_for_pid_file(grandchild_file));
    ASSERT_GT(grandchildren.back(), 0);
  }
  EXPECT_EQ(registry.live(), 3u);

  registry.end_all();

  EXPECT_EQ(registry.live(), 0u);
  for (const auto& child : children) {
    EXPECT_TRUE(child->reaped()) << child->pid();
    EXPECT_FALSE(testing::process_exists(child->pid())) << child->pid() << ": reaped, so no zombie stays";
  }
  // The grandchildren are init's to reap; they are dead at once.
  for (pid_t g : grandchildren) EXPECT_TRUE(testing::eventually([&] { return gone(g); })) << g;
}

TEST(ChildRegistry, EndsWhatAChildThatExitedLeftInItsGroup) {
  TestRuntime rt;
  ChildRegistry registry;
  Scratch scratch("left-running");
  const fs::path grandchild_file = scratch.file("grandchild");
  auto child = start_child(rt, registry, {"--tag", scratch.tag(), "--grandchild", grandchild_file.string()});
  ASSERT_TRUE(child);
  auto status = rt.block_on(child->wait());
  ASSERT_TRUE(status.ok()) << status.error();
  const pid_t grandchild = testing::wait_for_pid_file(grandchild_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(testing::process_alive(grandchild)) << "what a child that exited left runs on meanwhile";
  EXPECT_EQ(registry.live(), 0u);

  registry.end_all();

  EXPECT_TRUE(testing::eventually([&] { return gone(grandchild); }));
}

TEST(ChildRegistry, AChildStartedWhileTheAppEndsIsEndedAtOnce) {
  TestRuntime rt;
  ChildRegistry registry;
  Scratch scratch("late");
  registry.end_all();
  auto child = start_child(rt, registry, scratch.held("late"));
  ASSERT_TRUE(child);
  auto status = rt.block_on(child->wait());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(WIFSIGNALED(status.value()) && WTERMSIG(status.value()) == SIGKILL) << status.value();
}

TEST(ChildRegistry, AGroupWhoseLeaderLivesIsNotEndedAsLeftBehind) {
  // A leader's pid that a live process holds again means its old group is
  // gone: the group of that id is a stranger's, and it is left alone.
  TestRuntime rt;
  ChildRegistry registry;
  Scratch scratch("stranger");
  auto child = start_child(rt, registry, scratch.held("stranger"));
  ASSERT_TRUE(child);
  ASSERT_GT(testing::wait_for_pid_file(scratch.file("stranger.pid")), 0);
  EXPECT_FALSE(end_left_group(child->pid()));
  EXPECT_TRUE(testing::process_alive(child->pid()));
  registry.end_all();
  EXPECT_TRUE(child->reaped());
}

// Last in this binary: it ends the application's own registry, as the app
// does once, on its way out.
TEST(ChildRegistryOfTheApp, TheAppsEndEndsEveryFormOfRunAndEachAnswers) {
  testing::FakeApp app;
  TestRuntime rt;
  KillControl control;
  Scratch scratch("app-end");
  std::vector<std::future<Outcome>> runs;
  runs.push_back(rt.spawn(run_atom(app, root(), "steps", scratch.held("streaming"))));
  runs.push_back(rt.spawn(run_atom_quiet(root(), "steps", scratch.held("quiet"))));
  runs.push_back(rt.spawn(run_cancellable_module(app, root(), "atoms.steps", scratch.held("cancellable"), control)));
  std::vector<pid_t> pids;
  for (const char* name : {"streaming", "quiet", "cancellable"}) {
    pids.push_back(testing::wait_for_pid_file(scratch.file(std::string(name) + ".pid")));
    ASSERT_GT(pids.back(), 0) << name;
  }

  child_registry().end_all();

  for (pid_t pid : pids) EXPECT_FALSE(testing::process_exists(pid)) << pid << " is ended and reaped";
  for (auto& run : runs) {
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(run.get().ok()) << "a run whose child was ended answers with a failure";
  }
  // A run that starts now does not outlive the app either.
  auto late = rt.spawn(run_atom_quiet(root(), "steps", scratch.held("late")));
  ASSERT_EQ(late.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(late.get().ok());
  EXPECT_EQ(child_registry().live(), 0u);
}

}  // namespace
}  // namespace wrenby::python
