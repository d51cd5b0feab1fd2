/*
 * Answers yes-or-no questions about addresses and operation names by comparing text against fixed
 * prefixes and lists, and supplies the refusal text and content types. No function keeps state,
 * and the comparisons are exact, letter case included.
 */
#include "lib/capability.hpp"

#include <array>

namespace wrenby::capability {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Granted operations: the core defaults the page uses, the title, the dialog
// and opener defaults. Every window-changing operation but the title stays out.
constexpr std::array<std::string_view, 11> kGranted = {
    "plugin:app|version",    "plugin:app|name",         "plugin:app|identifier",   "plugin:event|listen",
    "plugin:event|unlisten", "plugin:window|set_title", "plugin:window|title",     "plugin:dialog|open",
    "plugin:dialog|save",    "plugin:opener|open_url",  "plugin:opener|open_path",
};

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (!starts_with(uri, kAppOrigin)) return false;
  auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_blank_uri(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

bool opener_url_allowed(std::string_view url) {
  return starts_with(url, "mailto:") || starts_with(url, "tel:") || starts_with(url, "http://") ||
         starts_with(url, "https://");
}

bool framework_op_granted(std::string_view op) {
  for (auto g : kGranted) {
    if (g == op) return true;
  }
  return false;
}

std::string refusal(std::string_view op) {
  // Cuts through the first colon: "plugin:window|close" becomes "window|close", while a name
  // without a colon is kept whole.
  std::string name(op.substr(op.find(':') == std::string_view::npos ? 0 : op.find(':') + 1));
  return name + " not allowed. Command not found in the capability of the window \"main\"";
}

std::string_view mime_for(std::string_view path) {
  struct Entry {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr Entry kTable[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},   {".css", "text/css"},
      {".png", "image/png"},    {".svg", "image/svg+xml"},  {".json", "application/json"}, {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},  {".txt", "text/plain"},     {".map", "application/json"},
  };
  for (const auto& e : kTable) {
    // The dot is part of each extension, so ".mjs" never matches ".js" and row order does not
    // matter. "LOGO.PNG" matches no row and gets the octet-stream fallback.
    if (ends_with(path, e.ext)) return e.mime;
  }
  return "application/octet-stream";
}

}  // namespace wrenby::capability
