// Stop controls and the cancellable runs registered with them.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "python/kill_control.hpp"
#include "python/runner.hpp"
#include "runner_fixture.hpp"
#include "runner_test_env.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace wrenby::python {
namespace {

using nlohmann::json;
using testing::FakeApp;
using testing::TestRuntime;
namespace fs = std::filesystem;

std::string root() { return testing::runner_process_root().dir.string(); }
// Puts both sides of an outcome into one string, so a single comparison checks success or failure
// together with the text. A value of {"n":1} reads as `ok: {"n":1}`.
std::string show(const Outcome& o) { return o ? "ok: " + o.value().dump() : "failure: " + o.error(); }

// ---------------------------------------------------------------------------
// The control alone

struct CountingHandle {
  // Declared before `handle` because members are initialised in this order and the action copies
  // this pointer. The action's own copy keeps the counter alive even if the handle outlasts this
  // struct.
  std::shared_ptr<std::atomic<int>> fired = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<StopHandle> handle = std::make_shared<StopHandle>([f = fired] { ++*f; });
};

// An empty control answers a kill with success. That differs from a control whose registered run
// has vanished, which answers with an error in KillOfARunThatIsGone.
TEST(KillControl, KillWithNothingRegisteredDoesNothing) {
  KillControl control;
  EXPECT_FALSE(control.is_running());
  EXPECT_TRUE(control.kill().ok());
  EXPECT_TRUE(control.kill().ok());
  EXPECT_FALSE(control.is_running());
}

TEST(KillControl, KillStopsTheRegisteredRunOnce) {
  KillControl control;
  CountingHandle run;
  ASSERT_TRUE(control.set_kill_handle(run.handle).ok());
  EXPECT_TRUE(control.is_running());
  EXPECT_TRUE(control.kill().ok());
  EXPECT_EQ(*run.fired, 1);
  EXPECT_TRUE(run.handle->fired());
  EXPECT_FALSE(control.is_running());
  EXPECT_TRUE(control.kill().ok()) << "a second kill finds nothing";
  // Fires the handle directly, since the control no longer holds it. This shows that the once-only
  // rule is kept by the handle itself and not just by the control forgetting it.
  run.handle->fire();
  EXPECT_EQ(*run.fired, 1) << "a stop action runs at most once";
}

TEST(KillControl, ASecondRegistrationIsRefusedAndTheFirstGoesOn) {
  KillControl control;
  CountingHandle first;
  CountingHandle second;
  ASSERT_TRUE(control.set_kill_handle(first.handle).ok());
  Status refused = control.set_kill_handle(second.handle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), KillControl::kBusy);
  // The words searched for are the ones a stopped run ends with in the tests below, so the two
  // outcomes can be told apart by their text.
  EXPECT_EQ(refused.error().find("已停止"), std::string::npos) << "a refusal must not read as a stop";
  EXPECT_EQ(*first.fired, 0);
  EXPECT_TRUE(control.is_running());

  control.clear(second.handle);
  EXPECT_TRUE(control.is_running()) << "clearing another run's handle leaves the registered one";
  // This kill also shows which handle stayed registered: the first counter goes to 1 and the
  // second stays at 0.
  EXPECT_TRUE(control.kill().ok());
  EXPECT_EQ(*first.fired, 1);
  EXPECT_EQ(*second.fired, 0);
}

TEST(KillControl, ClearDropsOnlyItsOwnHandle) {
  KillControl control;
  CountingHandle run;
  ASSERT_TRUE(control.set_kill_handle(run.handle).ok());
  control.clear(run.handle);
  EXPECT_FALSE(control.is_running());
  EXPECT_EQ(*run.fired, 0) << "clearing is not stopping";
  EXPECT_TRUE(control.kill().ok());
  EXPECT_EQ(*run.fired, 0);
  CountingHandle next;
  EXPECT_TRUE(control.set_kill_handle(next.handle).ok()) << "free again after the clear";
}

TEST(KillControl, KillOfARunThatIsGone) {
  // The inner block destroys the test's only reference to the handle. The control must not keep it
  // alive, or a run that ended without clearing would count as running.
  KillControl control;
  {
    CountingHandle run;
    ASSERT_TRUE(control.set_kill_handle(run.handle).ok());
  }
  EXPECT_FALSE(control.is_running());
  // The first kill reports that its target is gone and also empties the control, which is why the
  // next one succeeds.
  Status st = control.kill();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "停止信号发送失败");
  EXPECT_TRUE(control.kill().ok()) << "empty afterwards";

  {
    CountingHandle gone;
    ASSERT_TRUE(control.set_kill_handle(gone.handle).ok());
  }
  // No kill comes in between this time, so the registration itself has to treat the expired handle
  // as a free place.
  CountingHandle next;
  EXPECT_TRUE(control.set_kill_handle(next.handle).ok()) << "a vanished run holds nothing up";
}

// ---------------------------------------------------------------------------
// Cancellable runs

class CancellableRunTest : public ::testing::Test {
 protected:
  // Each test has its own directory for the pid files its processes write and for the files they
  // wait on, so names such as `child` can repeat between tests.
  void SetUp() override { dir = testing::make_temp_dir("wrenby-stop"); }
  void TearDown() override { fs::remove_all(dir); }

  std::future<Outcome> start(const ArgList& steps) {
    // Returns at once while the run goes on in the pool, which leaves the test thread free to call
    // kill(). Dropping the future does not wait for the run.
    return rt.spawn(run_cancellable_module(app, root(), "atoms.steps", steps, control));
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  int count(const std::string& payload) const {
    auto lines = app.payloads("atom:log");
    return static_cast<int>(std::count(lines.begin(), lines.end(), payload));
  }

  FakeApp app;  // outlives the workers
  TestRuntime rt{4};
  KillControl control;
  fs::path dir;
};

TEST_F(CancellableRunTest, RunsLikeAStreamingRun) {
  auto done = rt.block_on(run_cancellable_module_ev(
      app, root(), "atoms.steps", {"--out", "hi", "--out", R"(RESULT {"n":1})"}, control, "onboard:log"));
  EXPECT_EQ(show(done), R"(ok: {"n":1})");
  auto lines = app.payloads("onboard:log");
  ASSERT_EQ(lines.size(), 4u);
  // Index 2 means that two lines come ahead of the child's own output; with the two `--out` lines
  // that makes four.
  EXPECT_EQ(lines[2], "hi");
  EXPECT_FALSE(control.is_running());

  // Reuses the control of the run above, so it also depends on that run having released it. The
  // expected text is the exit code followed by the stderr lines in order.
  auto failed = start({"--err", "trace 1", "--err", "trace 2", "--exit", "4"}).get();
  EXPECT_EQ(show(failed), "failure: atoms.steps 退出码 4\ntrace 1\ntrace 2");
  EXPECT_FALSE(control.is_running());
}

TEST_F(CancellableRunTest, StopDuringHeavyOutputKillsTheWholeGroup) {
  const std::string tag = testing::unique_tag("stop");
  // Gives the run both a RESULT and some stderr text before the stop, so either a success or a
  // failure with a tail would be possible. The stop has to win over both.
  auto run = start({"--tag", tag, "--out", R"(RESULT {"ok":true})", "--err", "partial", "--grandchild",
                    path("grandchild"), "--write-pid", path("child"), "--flood"});
  ASSERT_GT(testing::wait_for_pid_file(path("grandchild")), 0);
  ASSERT_GT(testing::wait_for_pid_file(path("child")), 0);
  // Waiting for more than 500 events makes the stop land while the flood is being read, not before
  // the output has started.
  ASSERT_TRUE(app.wait_for([](const auto& events) { return events.size() > 500; }));
  EXPECT_TRUE(control.is_running());

  EXPECT_TRUE(control.kill().ok());
  EXPECT_EQ(show(run.get()), "failure: 已停止") << "no failure text from the RESULT or the stderr tail";
  EXPECT_FALSE(control.is_running());
  // Polls because the end of the run does not promise that the grandchild has already disappeared.
  // The cleanup by tag comes after this check, as it would otherwise hide a survivor.
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); }))
      << "the grandchild died with the child";
  testing::kill_tagged(tag);
  EXPECT_TRUE(control.kill().ok()) << "a kill after the stop does nothing";
}

TEST_F(CancellableRunTest, StopEndsTheRunEvenWhenAnEscapedProcessHoldsTheOutput) {
  const std::string tag = testing::unique_tag("escaped");
  auto run = start({"--tag", tag, "--escaped-grandchild", path("escaped"), "--write-pid", path("child"), "--wait-file",
                    path("never")});
  pid_t escaped = testing::wait_for_pid_file(path("escaped"));
  ASSERT_GT(escaped, 0);
  ASSERT_GT(testing::wait_for_pid_file(path("child")), 0);
  // The pid files show only that the processes are up. Registration happens on a worker thread, so
  // it is polled for before the kill.
  ASSERT_TRUE(testing::eventually([&] { return control.is_running(); }));

  EXPECT_TRUE(control.kill().ok());
  // A bounded wait, so a run stuck on the open pipe gives false here instead of hanging the test.
  // The result is asserted only after the cleanup, because a failing ASSERT leaves the test and
  // would leave the escaped process behind.
  bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // It left the process group on purpose, so the stop did not reach it, and
  // it still holds the pipe.
  EXPECT_TRUE(testing::process_alive(escaped));
  testing::kill_tagged(tag);  // lets a run that missed the stop end too
  ASSERT_TRUE(ended) << "the stop did not end the read";
  EXPECT_EQ(show(run.get()), "failure: 已停止");
  EXPECT_FALSE(control.is_running());
  // Checked without polling: once the run has answered, its child must already be gone.
  EXPECT_FALSE(testing::process_alive(testing::wait_for_pid_file(path("child"))));
}

TEST_F(CancellableRunTest, ASecondRunIsRefusedAndTheFirstFinishes) {
  const std::string first_tag = testing::unique_tag("first");
  const std::string second_tag = testing::unique_tag("second");
  // The child waits for the `release` file, so the first run stays registered until the test
  // creates it.
  auto first = start({"--tag", first_tag, "--write-pid", path("first"), "--wait-file", path("release"), "--out",
                      R"(RESULT {"run":1})"});
  ASSERT_GT(testing::wait_for_pid_file(path("first")), 0);
  ASSERT_TRUE(testing::eventually([&] { return control.is_running(); }));

  // This child waits for a file that is never created, so it cannot end by itself. If the refusal
  // left it running, the search by tag below would find it.
  auto second = rt.block_on(run_cancellable_module(
      app, root(), "atoms.steps",
      {"--tag", second_tag, "--grandchild", path("second-grandchild"), "--wait-file", path("never")}, control));
  EXPECT_EQ(show(second), std::string("failure: ") + KillControl::kBusy);
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(second_tag).empty(); }))
      << "the refused run's child is killed and waited for";
  testing::kill_tagged(second_tag);
  EXPECT_TRUE(control.is_running()) << "the first run is still registered";
  // Exactly one process, because the first run was given no grandchild.
  EXPECT_EQ(testing::live_with_tag(first_tag).size(), 1u);

  std::ofstream(path("release")).put('x');
  EXPECT_EQ(show(first.get()), R"(ok: {"run":1})");
  EXPECT_FALSE(control.is_running());
}

// Matches the payload under any event name. The inner lambda runs while FakeApp holds its mutex,
// so it must use the given events and not call back into `app`.
bool saw(const FakeApp& app, const std::string& payload) {
  return app.wait_for([&](const auto& events) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.payload == payload; });
  });
}

// The run is registered until its child has exited, not until its output
// ends: a child that closes its output and keeps running can still be
// stopped, and the close guard still sees the run.
TEST_F(CancellableRunTest, AChildThatClosesItsOutputStaysStoppable) {
  const std::string tag = testing::unique_tag("closed");
  auto run = start({"--tag", tag, "--out", R"(RESULT {"n":1})", "--close-stdout", "--grandchild", path("grandchild"),
                    "--write-pid", path("child"), "--wait-file", path("never")});
  ASSERT_GT(testing::wait_for_pid_file(path("child")), 0);
  ASSERT_GT(testing::wait_for_pid_file(path("grandchild")), 0);
  ASSERT_TRUE(saw(app, R"(RESULT {"n":1})"));
  EXPECT_TRUE(control.is_running()) << "the child still runs";

  EXPECT_TRUE(control.kill().ok());
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop did not end the run";
  EXPECT_EQ(show(run.get()), "failure: 已停止");
  EXPECT_FALSE(control.is_running());
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); })) << "a process was left";
  testing::kill_tagged(tag);
}

TEST_F(CancellableRunTest, AChildThatClosesItsOutputAndThenExitsGivesItsResult) {
  const std::string tag = testing::unique_tag("closed-exits");
  // Like the test above, but the child ends by itself once `release` exists. The RESULT read
  // before the output closed has to be kept until then.
  auto run = start({"--tag", tag, "--out", R"(RESULT {"n":2})", "--close-stdout", "--write-pid", path("child"),
                    "--wait-file", path("release")});
  ASSERT_GT(testing::wait_for_pid_file(path("child")), 0);
  ASSERT_TRUE(saw(app, R"(RESULT {"n":2})"));
  EXPECT_TRUE(control.is_running());
  std::ofstream(path("release")).put('x');
  EXPECT_EQ(show(run.get()), R"(ok: {"n":2})");
  EXPECT_FALSE(control.is_running());
}

// A process the child left behind holds its pipes after the child exited: the
// run answers with what the child gave, and leaves that process alone.
TEST_F(CancellableRunTest, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  const std::string tag = testing::unique_tag("held");
  // With no file to wait for, the child exits while the grandchild still has the pipes open. No
  // end of file arrives, so the run has to end on the child's exit.
  auto run = start({"--tag", tag, "--grandchild", path("grandchild"), "--out", R"(RESULT {"n":3})"});
  pid_t grandchild = testing::wait_for_pid_file(path("grandchild"));
  ASSERT_GT(grandchild, 0);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the run waits for the grandchild";
  EXPECT_EQ(show(run.get()), R"(ok: {"n":3})");
  EXPECT_FALSE(control.is_running());
  EXPECT_TRUE(testing::process_alive(grandchild)) << "a finished run ends nothing its child left running";
  // Needed even when the test passes, since the grandchild is expected to be alive here.
  testing::kill_tagged(tag);
}

TEST_F(CancellableRunTest, AStopWhileAGrandchildHoldsThePipesLeavesNoProcess) {
  const std::string tag = testing::unique_tag("held-stop");
  auto run = start(
      {"--tag", tag, "--grandchild", path("grandchild"), "--write-pid", path("child"), "--wait-file", path("never")});
  ASSERT_GT(testing::wait_for_pid_file(path("grandchild")), 0);
  ASSERT_GT(testing::wait_for_pid_file(path("child")), 0);
  ASSERT_TRUE(testing::eventually([&] { return control.is_running(); }));
  EXPECT_TRUE(control.kill().ok());
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(show(run.get()), "failure: 已停止");
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); })) << "a process was left";
  testing::kill_tagged(tag);
}

TEST_F(CancellableRunTest, ARunThatCannotStartLeavesTheControlAsItWas) {
  // Occupies the control with an unrelated handle. A run that fails to start must report its own
  // error, not the busy one, and must not clear this handle.
  CountingHandle other;
  ASSERT_TRUE(control.set_kill_handle(other.handle).ok());
  // Linux limits a single argument to 128 KiB with 4 KiB pages, which is 131,072 bytes. One of
  // 200,000 characters therefore makes the exec fail.
  auto outcome = start({std::string(200'000, 'a')}).get();
  EXPECT_EQ(show(outcome), "failure: 启动 python 失败: Argument list too long (cwd=" + root() + ")");
  auto bad_cwd = rt.block_on(run_cancellable_module(app, path("missing"), "atoms.steps", {}, control));
  EXPECT_EQ(show(bad_cwd), "failure: cwd 不存在: " + path("missing"));
  EXPECT_TRUE(control.is_running());
  EXPECT_EQ(*other.fired, 0);
  control.clear(other.handle);
}

TEST_F(CancellableRunTest, ADroppedRunKillsItsChildAndLeavesTheControl) {
  const std::string tag = testing::unique_tag("dropped");
  // A separate context that the test can destroy while the run is suspended; the fixture's runtime
  // has to last for the whole test.
  auto io = std::make_unique<asio::io_context>();
  asio::co_spawn(*io,
                 run_cancellable_module(app, root(), "atoms.steps",
                                        {"--tag", tag, "--grandchild", path("grandchild"), "--write-pid", path("child"),
                                         "--wait-file", path("never")},
                                        control),
                 asio::detached);
  ASSERT_TRUE(testing::eventually([&] {
    // poll() runs what is ready on this thread without blocking. A context that runs out of work
    // is left stopped, and later polls would do nothing without restart().
    io->poll();
    io->restart();
    return fs::exists(path("child")) && fs::exists(path("grandchild")) && control.is_running();
  }));
  // Destroys the suspended coroutine, so nothing after its current wait runs. Killing the child
  // and releasing the control can come only from destructors.
  io.reset();
  EXPECT_FALSE(control.is_running());
  // Success here means the handle was cleared and did not merely expire, since an expired one
  // makes kill() report an error.
  EXPECT_TRUE(control.kill().ok());
  EXPECT_TRUE(testing::eventually([&] { return testing::live_with_tag(tag).empty(); }));
  testing::kill_tagged(tag);
}

TEST_F(CancellableRunTest, StopsWhileManyRunOnOtherControls) {
  // Held by pointer so that each control keeps its address while the vector grows; the runs
  // already started refer to it.
  std::vector<std::unique_ptr<KillControl>> controls;
  std::vector<std::future<Outcome>> runs;
  for (int i = 0; i < 6; ++i) {
    controls.push_back(std::make_unique<KillControl>());
    // Six runs share the fixture's four workers, so they cannot each occupy a thread while waiting
    // for output.
    runs.push_back(rt.spawn(run_cancellable_module(
        app, root(), "atoms.steps", {"--write-pid", path("c" + std::to_string(i)), "--flood"}, *controls.back())));
  }
  for (int i = 0; i < 6; ++i) ASSERT_GT(testing::wait_for_pid_file(path("c" + std::to_string(i))), 0);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(testing::eventually([&] { return controls[i]->is_running(); }));
    EXPECT_TRUE(controls[i]->kill().ok());
    // get() waits until run `i` has ended, so the loop below looks at the others after the stop
    // took full effect. For i = 0 it checks controls 1 to 5, and for i = 5 none.
    EXPECT_EQ(show(runs[i].get()), "failure: 已停止") << i;
    for (int j = i + 1; j < 6; ++j) EXPECT_TRUE(controls[j]->is_running()) << "a stop reaches only its own run";
  }
}

}  // namespace
}  // namespace wrenby::python
