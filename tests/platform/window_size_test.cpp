// The main window's first size on screens of several sizes, and the work area
// read from the display the test runs on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/window_size.hpp"

namespace {

using wrenby::platform::first_window_size;
using wrenby::platform::WindowSize;

struct SizeCase {
  const char* name;
  std::optional<WindowSize> work_area;
  WindowSize first;
};

TEST(WindowSizeTest, FitsTheScreenBetweenTheMinimumAndTheDefault) {
  const SizeCase cases[] = {
      {"a large screen gets the default", WindowSize{2560, 1400}, {1280, 800}},
      {"a screen of exactly the default", WindowSize{1280, 800}, {1280, 800}},
      {"a smaller screen gets its work area", WindowSize{1100, 700}, {1100, 700}},
      {"a narrow but tall one: only the width shrinks", WindowSize{1200, 1000}, {1200, 800}},
      {"below the minimum the minimum holds", WindowSize{800, 600}, {1024, 640}},
      {"one side below the minimum", WindowSize{1600, 600}, {1280, 640}},
      {"no screen known gets the default", std::nullopt, {1280, 800}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_window_size(c.work_area), c.first);
  }
}

// The virtual display of this test is smaller than the default size (see
// tests/CMakeLists.txt); a window manager is absent, so the work area is the
// whole screen.
TEST(WindowSizeTest, ReadsTheWorkAreaOfTheDisplay) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const char* expected = std::getenv("WRENBY_TEST_SCREEN");
  ASSERT_NE(expected, nullptr) << "WRENBY_TEST_SCREEN is not set";
  auto area = wrenby::platform::work_area_of(gdk_display_get_default());
  ASSERT_TRUE(area.has_value());
  EXPECT_EQ(std::to_string(area->width) + "x" + std::to_string(area->height), expected);
  EXPECT_EQ(first_window_size(area), (WindowSize{area->width, area->height}));
}

}  // namespace
