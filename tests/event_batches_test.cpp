// The events queued for the page and the work behind them: played back as
// the bridge's world plays the scripts, every event arrives once, whole and
// in the order emitted, each piece of work after the events emitted before
// it, in scripts no larger than a batch; and the taker is asked to take them
// at its pace for events alone, at once when work waits.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/event_batches.hpp"
#include "lib/json_text.hpp"
#include "lib/page_parts.hpp"

namespace wrenby {
namespace {

using Ask = EventBatches::Ask;

nlohmann::json parsed(const std::string& text) {
  auto value = json_text::parse(text);
  EXPECT_TRUE(value.ok()) << text.substr(0, 120);
  return value.ok() ? value.value() : nlohmann::json();
}

// Plays the steps as the page would see them: "event:payload" for each event
// a batch carries, "work:N" where the N-th piece of work ran. A long event's
// parts are joined when the script that delivers them comes.
struct Page {
  std::vector<std::string> seen;
  std::vector<std::size_t> batch_sizes;  // events per delivered text
  std::size_t largest_script = 0;
  std::map<std::uint64_t, std::map<std::size_t, std::string>> parts;

  void deliver_text(const std::string& text) {
    const nlohmann::json events = parsed(text);
    ASSERT_TRUE(events.is_array());
    batch_sizes.push_back(events.size());
    for (const auto& e : events) seen.push_back(e.at(0).get<std::string>() + ":" + e.at(1).get<std::string>());
  }

  void play(std::vector<EventBatches::Step> steps) {
    for (auto& step : steps) {
      if (step.then) {
        ASSERT_TRUE(step.script.empty());
        step.then();
        continue;
      }
      largest_script = std::max(largest_script, step.script.size());
      if (auto literal = argument(step.script, "window.__wrenbyDeliver && window.__wrenbyDeliver(")) {
        deliver_text(parsed(*literal).get<std::string>());
      } else if (auto args = argument(step.script, "window.__wrenbyPart && window.__wrenbyPart(")) {
        // token,index,count,"piece"
        std::istringstream in(*args);
        std::uint64_t token = 0;
        std::size_t index = 0, count = 0;
        char comma = 0;
        in >> token >> comma >> index >> comma >> count >> comma;
        std::string piece(std::istreambuf_iterator<char>(in), {});
        parts[token][index] = parsed(piece).get<std::string>();
      } else if (auto token = argument(step.script, "window.__wrenbyDeliverParts && window.__wrenbyDeliverParts(")) {
        std::string text;
        for (const auto& [index, piece] : parts[std::stoull(*token)]) text += piece;
        parts.erase(std::stoull(*token));
        deliver_text(text);
      } else {
        ADD_FAILURE() << "a script the page does not know: " << step.script.substr(0, 120);
      }
    }
  }

  // What a script `head(…);` passes, when it has that head.
  static std::optional<std::string> argument(const std::string& script, std::string_view head) {
    if (!script.starts_with(head) || !script.ends_with(");")) return std::nullopt;
    return script.substr(head.size(), script.size() - head.size() - 2);
  }
};

std::vector<std::string> expected_lines(const std::string& event, const std::vector<std::string>& payloads) {
  std::vector<std::string> out;
  for (const auto& p : payloads) out.push_back(event + ":" + p);
  return out;
}

TEST(EventBatches, EveryEventArrivesWholeInOrderAndWorkAfterTheEventsBeforeIt) {
  EventBatches batches;
  Page page;
  const std::string long_line = "长" + std::string(page_parts::kPieceBytes * 2 + 7, 'x') + "\"\\";
  batches.emit("atom:log", "first \"quoted\" \\ line\n");
  batches.emit("onboard:log", "案件 1 \u2028 done");
  batches.after([&] { page.seen.push_back("work:1"); });
  batches.emit("atom:log", long_line);
  batches.emit("atom:log", "after the long one");
  batches.after([&] { page.seen.push_back("work:2"); });
  batches.after([&] { page.seen.push_back("work:3"); });
  batches.emit("atom:log", "last");
  page.play(batches.take());
  EXPECT_EQ(page.seen, (std::vector<std::string>{
                           "atom:log:first \"quoted\" \\ line\n",
                           "onboard:log:案件 1 \u2028 done",
                           "work:1",
                           "atom:log:" + long_line,
                           "atom:log:after the long one",
                           "work:2",
                           "work:3",
                           "atom:log:last",
                       }));
  EXPECT_EQ(page.batch_sizes, (std::vector<std::size_t>{2, 1, 1, 1}));
  EXPECT_TRUE(page.parts.empty()) << "parts never delivered";
  EXPECT_TRUE(batches.take().empty()) << "a take leaves nothing behind";
}

TEST(EventBatches, LinesBetweenTwoTakesAreOneBatchUntilABatchIsFull) {
  struct Case {
    const char* what;
    std::size_t lines;
    std::size_t payload_bytes;
    std::vector<std::size_t> batch_sizes;
  };
  const std::size_t kib = 1024;
  const std::vector<Case> cases = {
      {"one line", 1, 10, {1}},
      {"short lines up to the count", 2000, 10, {2000}},
      {"one line past the count", 2001, 10, {2000, 1}},
      // Lines of about a KiB: 127 of them fill a batch.
      {"long lines up to the size", 127, kib - 18, {127}},
      {"long lines past the size", 300, kib - 18, {127, 127, 46}},
  };
  for (const auto& c : cases) {
    EventBatches batches;
    Page page;
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < c.lines; ++i) {
      std::string p = std::to_string(i) + ":";
      payloads.push_back(p + std::string(c.payload_bytes - p.size(), 'y'));
      batches.emit("atom:log", payloads.back());
    }
    page.play(batches.take());
    EXPECT_EQ(page.batch_sizes, c.batch_sizes) << c.what;
    EXPECT_EQ(page.seen, expected_lines("atom:log", payloads)) << c.what;
    EXPECT_LE(page.largest_script, page_parts::kPieceBytes + 128) << c.what;
  }
}

TEST(EventBatches, AsksForAFrameForEventsAndAtOnceWhenWorkWaits) {
  struct Case {
    const char* what;
    std::string steps;      // e: emit, a: after, t: take
    std::vector<Ask> asks;  // one per e or a
  };
  const std::vector<Case> cases = {
      {"events alone wait for the pace", "eee", {Ask::kPaced, Ask::kNothing, Ask::kNothing}},
      {"work behind events asks for a take at once, once",
       "eaae",
       {Ask::kPaced, Ask::kNow, Ask::kNothing, Ask::kNothing}},
      {"work alone goes at once", "a", {Ask::kNow}},
      {"a take starts over", "eatea", {Ask::kPaced, Ask::kNow, Ask::kPaced, Ask::kNow}},
      {"a take of nothing starts over too", "tte", {Ask::kPaced}},
  };
  for (const auto& c : cases) {
    EventBatches batches;
    std::vector<Ask> asks;
    for (char s : c.steps) {
      if (s == 'e') asks.push_back(batches.emit("atom:log", "line"));
      if (s == 'a') asks.push_back(batches.after([] {}));
      if (s == 't') batches.take();
    }
    EXPECT_EQ(asks, c.asks) << c.what;
  }
}

// Threads emit and queue work while the queue is taken: each thread's events
// arrive in its order, each after the work it queued before them and before
// the work it queued after them.
TEST(EventBatches, EachThreadsEventsAndWorkKeepTheirOrderWhileTaken) {
  constexpr int kThreads = 4;
  constexpr int kLines = 3000;
  EventBatches batches;
  Page page;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        batches.emit("atom:log", std::to_string(t) + "/" + std::to_string(i));
        if (i % 500 == 499)
          batches.after([&page, t, i] { page.seen.push_back("work:" + std::to_string(t) + "/" + std::to_string(i)); });
      }
      running -= 1;
    });
  }
  while (running > 0) page.play(batches.take());
  for (auto& thread : threads) thread.join();
  page.play(batches.take());

  std::vector<int> next(kThreads, 0);  // the next line expected of each thread
  for (const auto& s : page.seen) {
    const bool work = s.starts_with("work:");
    const std::string rest = s.substr(s.rfind(':') + 1);
    const int t = std::stoi(rest.substr(0, rest.find('/')));
    const int i = std::stoi(rest.substr(rest.find('/') + 1));
    if (work) {
      EXPECT_EQ(next[t], i + 1) << s << " ran before the lines emitted before it, or after later ones";
    } else {
      EXPECT_EQ(i, next[t]) << s;
      next[t] = i + 1;
    }
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
}  // namespace wrenby
