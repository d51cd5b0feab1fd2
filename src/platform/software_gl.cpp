#include "platform/software_gl.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace wrenby::platform {

// A DRM render node (/dev/dri/renderD128, …) is what a GPU driver gives GL;
// without one Mesa falls back to its software rasteriser.
bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

void avoid_software_compositing(WebKitSettings* settings) {
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
  }
}

}  // namespace wrenby::platform
