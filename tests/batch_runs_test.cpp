// The one "a run of batch B has ended" signal: its epochs, the dispatcher
// raising it for the commands marked as batch runs (before their reply), and
// which commands of the table are so marked.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>
#include <string>

#include "commands/batch_runs.hpp"
#include "commands/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "support/block_on.hpp"
#include "support/fake_app.hpp"

namespace wrenby::batch_runs {
namespace {

using nlohmann::json;

// Epochs are compared for a change, not for a value. A missing name moves both epochs, while the
// empty text is taken as a name like any other and moves neither of the two watched here.
TEST(BatchRunEpochs, ARunEndsItsOwnBatchAndARunWithoutBatchEndsAll) {
  struct Case {
    const char* what;
    std::optional<std::string> ended;
    bool moves_a;
    bool moves_b;
  };
  const Case cases[] = {
      {"a run of A", "纪元-A", true, false},
      {"a run of B", "纪元-B", false, true},
      {"a run of another batch", "纪元-C", false, false},
      {"a run without batch", std::nullopt, true, true},
      {"a run of the empty name", "", false, false},
  };
  // Both epochs are read again in each round, as earlier rounds have already moved them.
  for (const auto& c : cases) {
    const auto a = epoch("纪元-A");
    const auto b = epoch("纪元-B");
    ended(c.ended);
    EXPECT_EQ(epoch("纪元-A") != a, c.moves_a) << c.what;
    EXPECT_EQ(epoch("纪元-B") != b, c.moves_b) << c.what;
  }
}

// Only a text under the exact key `batch` counts, and the empty text stays a text. Null, a number,
// another key or an array give no batch, which `ended` takes as the end of every batch.
TEST(BatchRunEpochs, TheBatchOfACallIsItsBatchText) {
  EXPECT_EQ(batch_of(json{{"batch", "批一"}, {"partyId", "P1"}}), "批一");
  EXPECT_EQ(batch_of(json{{"batch", ""}}), "");
  EXPECT_EQ(batch_of(json{{"batch", nullptr}}), std::nullopt);
  EXPECT_EQ(batch_of(json{{"batch", 3}}), std::nullopt);
  EXPECT_EQ(batch_of(json{{"batchName", "批一"}}), std::nullopt);
  EXPECT_EQ(batch_of(json::array()), std::nullopt);
}

// ---------------------------------------------------------------- through the dispatcher

asio::awaitable<Outcome> answers(Services&, json) { co_return json("done"); }
// The unreachable `co_return` makes this a coroutine. Without it the exception would leave the
// plain call instead of the awaited task.
asio::awaitable<Outcome> throws(Services&, json) {
  throw std::runtime_error("崩溃");
  co_return json(nullptr);
}

const Command kTable[] = {
    batch_run("a_batch_run", answers),
    batch_run("a_failing_batch_run", throws),
    task("a_plain_task", answers),
};

// Members are built in this order and destroyed in reverse: the services refer to the app and the
// stop controls, and the dispatcher needs both the services and the runtime's executor.
class Dispatch : public ::testing::Test {
 protected:
  // The epoch of `batch` as the reply callback sees it, and the reply.
  std::pair<std::uint64_t, Outcome> call(const std::string& name, json args, const std::string& batch) {
    std::promise<std::pair<std::uint64_t, Outcome>> seen;
    // The epoch is read inside the reply callback. Read after `get()`, it could not show whether
    // the signal came before the reply. The captured locals stay alive because `get()` blocks
    // until the callback has run.
    dispatcher_.dispatch(name, std::move(args), [&](Outcome o) { seen.set_value({epoch(batch), std::move(o)}); });
    return seen.get_future().get();
  }

  testing::FakeApp app_;
  python::StopControls stops_;
  Services services_{app_, stops_};
  testing::TestRuntime runtime_{2};
  Dispatcher dispatcher_{services_, runtime_.io().get_executor(), kTable, run_ended};
};

TEST_F(Dispatch, ABatchRunHasEndedItsBatchBeforeItsReplyArrives) {
  struct Case {
    const char* command;
    json args;
    const char* watched;
    bool moves;
  };
  // A null batch and a missing one both move the epoch of a batch the call never named. The
  // failing run must move its epoch as well, and its exception text becomes the error of the
  // reply.
  const Case cases[] = {
      {"a_batch_run", {{"batch", "派发-A"}}, "派发-A", true},
      {"a_batch_run", {{"batch", "派发-A"}}, "派发-B", false},
      {"a_batch_run", {{"batch", nullptr}}, "派发-B", true},
      {"a_batch_run", json::object(), "派发-B", true},
      {"a_failing_batch_run", {{"batch", "派发-A"}}, "派发-A", true},
      {"a_plain_task", {{"batch", "派发-A"}}, "派发-A", false},
  };
  for (const auto& c : cases) {
    const auto before = epoch(c.watched);
    auto [at_reply, outcome] = call(c.command, c.args, c.watched);
    EXPECT_EQ(at_reply != before, c.moves) << c.command << " " << c.args.dump() << " watching " << c.watched;
    if (std::string(c.command) == "a_failing_batch_run") {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), "崩溃");
    } else {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
    }
  }
}

TEST(CommandTable, TheRunsOverABatchsFilesAreMarked) {
  // This set is a lower bound: extra marked commands pass, a missing one fails by name.
  const std::set<std::string> expected = {
      "run_pipeline",     "run_onboard",           "run_extract",           "run_ocr",
      "run_jurisdiction", "run_complaint",         "run_evidence_dir",      "run_checks",
      "run_storyline",    "run_jurisdiction_sync", "jurisdiction_set_court"};
  std::set<std::string> marked;
  for (const auto& c : command_table()) {
    if (c.ends_batch_run) {
      marked.emplace(c.name);
      EXPECT_NE(c.task, nullptr) << c.name << ": only a task can be a batch run";
    }
  }
  // Commands of other groups may join; none of these may leave.
  for (const auto& name : expected) EXPECT_TRUE(marked.count(name)) << name;
  // These names must stay unmarked, or each such call would count as the end of a run.
  for (const char* read_only : {"batch_progress_stats", "search_all_cases", "inspect_dashboard", "list_cases",
                                "caselist_list_aliases", "pipeline_run_record"}) {
    EXPECT_FALSE(marked.count(read_only)) << read_only;
  }
}

}  // namespace
}  // namespace wrenby::batch_runs
