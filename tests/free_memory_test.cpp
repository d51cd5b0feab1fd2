// Handing freed memory back: a trim asked for while one waits joins it, and
// one asked for afterwards runs again.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wrenby::memory
