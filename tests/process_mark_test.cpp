// The mark of a process in a name: written in one form, read back only whole.
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/process_mark.hpp"

namespace wrenby::process_mark {
namespace {

TEST(ProcessMark, OnlyAWholeMarkIsRead) {
  const Mark mine = own();
  // The rest after the mark may hold underscores itself. After the kind, four fields and their
  // separators are read, and whatever follows, here rest_with_more, comes back uncut.
  const std::string start = name_start("k", mine);
  EXPECT_EQ(start, "k_" + mine.host + "_" + mine.boot + "_" + std::to_string(::getpid()) + "_" +
                       std::to_string(mine.start) + "_");
  auto read = read_name(start + "rest_with_more", "k");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rest, "rest_with_more");
  EXPECT_EQ(read->mark.pid, ::getpid());

  // Each refused name departs from the readable form k_h_BOOT_1_1_r in one place, so a name that
  // is read after all points at the one rule that was lost. The shortened boot, for instance, has
  // 31 characters instead of 32, with every other field in order.
  const std::string boot(32, 'a');
  const struct {
    const char* what;
    std::string name;
  } refused[] = {
      {"another kind", "kx_h_" + boot + "_1_1_r"},
      {"no host", "k__" + boot + "_1_1_r"},
      {"a host byte outside the set", "k_h/st_" + boot + "_1_1_r"},
      {"a host too long", "k_" + std::string(65, 'h') + "_" + boot + "_1_1_r"},
      {"a short boot", "k_h_" + boot.substr(1) + "_1_1_r"},
      {"a boot in capitals", "k_h_" + std::string(32, 'A') + "_1_1_r"},
      {"pid 0", "k_h_" + boot + "_0_1_r"},
      {"a pid with a leading zero", "k_h_" + boot + "_01_1_r"},
      {"a pid beyond any pid_max", "k_h_" + boot + "_12345678_1_r"},
      {"a start that is no number", "k_h_" + boot + "_1_1x_r"},
      {"no end to the mark", "k_h_" + boot + "_1_1"},
  };
  for (const auto& c : refused) EXPECT_FALSE(read_name(c.name, "k")) << c.what << ": " << c.name;
}

}  // namespace
}  // namespace wrenby::process_mark
