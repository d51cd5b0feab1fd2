// Handing freed memory back: a trim asked for while one waits joins it, and
// one asked for afterwards runs again; with the thresholds fixed, a large
// block freed moves neither of them, so later large blocks are still mapped
// for themselves and a worker's arena still gives back its freed top.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "lib/free_memory.hpp"

namespace wrenby::memory {
namespace {

TEST(TrimSoon, CallsWhileOneWaitsJoinIt) {
  asio::io_context io;
  const auto before = trims();
  for (int i = 0; i < 3; ++i) trim_soon(io.get_executor(), std::chrono::milliseconds(0));
  io.run();
  EXPECT_EQ(trims(), before + 1);

  io.restart();
  trim_soon(io.get_executor(), std::chrono::milliseconds(0));
  io.run();
  EXPECT_EQ(trims(), before + 2) << "a trim asked for after the last one ran runs again";
}

TEST(TrimSoon, AStoppedRunTimeTrimsNothingAndTakesTheNextCall) {
  const auto before = trims();
  {
    asio::io_context gone;
    trim_soon(gone.get_executor(), std::chrono::milliseconds(0));
  }  // destroyed with the timer waiting: nothing ran
  EXPECT_EQ(trims(), before);
  asio::io_context io;
  trim_soon(io.get_executor(), std::chrono::milliseconds(0));
  io.run();
  EXPECT_EQ(trims(), before + 1);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Allocated, written to (so it is resident) and freed: what a dashboard's
// read buffer does, which raises glibc's thresholds when they are left free.
void free_a_large_block() {
  void* block = std::malloc(16 * kMiB);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 16 * kMiB);
  std::free(block);
}

TEST(FixedThresholds, ABlockOfAMegabyteIsMappedAfterALargerOneWasFreed) {
  ASSERT_TRUE(fix_thresholds());
  free_a_large_block();
  const auto mapped_before = ::mallinfo2().hblks;
  void* block = std::malloc(static_cast<std::size_t>(kMapFromBytes) * 2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(::mallinfo2().hblks, mapped_before + 1) << "a block above the threshold came from an arena";
  std::free(block);
  EXPECT_EQ(::mallinfo2().hblks, mapped_before);
}

TEST(FixedThresholds, AWorkerArenaGivesBackTheTopItFreed) {
  ASSERT_TRUE(fix_thresholds());
  free_a_large_block();
  // 24 MiB of small blocks, as a parsed answer is: below the trim threshold
  // glibc would have moved to 32 MiB, far above the fixed one.
  constexpr std::size_t kBlock = 16 << 10;
  constexpr std::size_t kCount = 24 * kMiB / kBlock;
  std::size_t before = 0, held = 0, after = 0;
  std::thread worker([&] {
    before = ::mallinfo2().arena;
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
    held = ::mallinfo2().arena;
    blocks.clear();
    after = ::mallinfo2().arena;
  });
  worker.join();
  ASSERT_GE(held, before + 20 * kMiB) << "the blocks did not come from the arenas";
  EXPECT_LE(after, before + 2 * kMiB) << "the arena kept " << (after - before) / kMiB << " MiB it no longer uses";
}

}  // namespace
}  // namespace wrenby::memory
