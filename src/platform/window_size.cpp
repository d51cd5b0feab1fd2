/*
 * Finds the usable area of a monitor and fits the window's first size to it.
 */
#include "platform/window_size.hpp"

#include <algorithm>

namespace wrenby::platform {

WindowSize first_window_size(std::optional<WindowSize> work_area) {
  WindowSize size{kWindowWidth, kWindowHeight};
  if (work_area) {
    size.width = std::min(size.width, work_area->width);
    size.height = std::min(size.height, work_area->height);
  }
  // The minimum is applied last and wins over a small screen: 1366 × 728 gives 1280 × 728, but 800
  // × 600 gives 1024 × 640.
  return {std::max(size.width, kMinWindowWidth), std::max(size.height, kMinWindowHeight)};
}

std::optional<WindowSize> work_area_of(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return WindowSize{area.width, area.height};
}

}  // namespace wrenby::platform
