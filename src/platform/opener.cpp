/*
 * Turns an address, folder or file into a URI and hands it to GIO's default-handler launch. Each
 * public function makes its own checks first, and failures come back as a Status carrying the text
 * to show.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <filesystem>

#include "lib/capability.hpp"
#include "platform/gobject_ptr.hpp"

namespace wrenby::platform {
namespace {

Status launch(const char* uri) {
  GError* raw = nullptr;
  bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &raw);
  Owned<GError, g_error_free> error(raw);
  if (!launched) return Failure{error ? error->message : "无法打开"};
  return Done{};
}

}  // namespace

Status open_url(const std::string& url) {
  if (!capability::opener_url_allowed(url)) return Failure{"Not allowed to open url " + url};
  return launch(url.c_str());
}

Status open_folder(const std::string& path) {
  std::error_code ec;
  // With the error code, a missing or unreadable path gives false instead of throwing.
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return Failure{"Not allowed to open path " + path};
  // g_filename_to_uri accepts absolute paths only, so a relative one is resolved against the
  // working directory first.
  GChars uri(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr));
  if (!uri) return Failure{"Not allowed to open path " + path};
  return launch(uri.get());
}

Status open_file(const std::string& path) {
  GError* raw = nullptr;
  GChars uri(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &raw));
  Owned<GError, g_error_free> error(raw);
  if (!uri) return Failure{error ? error->message : "无效的文件路径"};
  return launch(uri.get());
}

}  // namespace wrenby::platform
