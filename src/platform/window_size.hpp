// The main window's sizes: its first size, fitted to the screen it opens on,
// and the minimum below which its layout does not hold.
#pragma once

#include <optional>

#include <gtk/gtk.h>

namespace wrenby::platform {

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kMinWindowWidth = 1024;
inline constexpr int kMinWindowHeight = 640;

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The first size for a screen whose work area is `work_area` (none known:
// the default size): the default where it fits, the work area where that is
// smaller, never below the minimum.
WindowSize first_window_size(std::optional<WindowSize> work_area);

// Main thread. The work area (the screen less panels and docks) of the
// display's primary monitor, else of its first; none without a monitor.
std::optional<WindowSize> work_area_of(GdkDisplay* display);

}  // namespace wrenby::platform
