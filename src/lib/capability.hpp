// The security rules of the one window "main": which framework operations the
// page may call, which addresses the opener may open, which pages count as the
// app's own. Pure functions, so they are tested without a window.
#pragma once

#include <string>
#include <string_view>

namespace wrenby::capability {

inline constexpr std::string_view kAppOrigin = "app://localhost";

// True for a URI of the app's own embedded pages ("app://localhost/...").
bool is_app_uri(std::string_view uri);

// True for a frame that may show something other than the app's pages
// without leaving the app (about:blank, about:srcdoc).
bool is_blank_uri(std::string_view uri);

// The opener's four patterns: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_allowed(std::string_view url);

// True for the framework operations granted to the window "main"
// ("plugin:app|version", "plugin:window|set_title", ...).
bool framework_op_granted(std::string_view op);

// The refusal the page gets for an operation that is not granted.
std::string refusal(std::string_view op);

// Content type by file extension of an embedded asset path.
std::string_view mime_for(std::string_view path);

// The content-security policy of every embedded page.
inline constexpr std::string_view kContentSecurityPolicy = "script-src 'self'; object-src 'none'; base-uri 'self'";

}  // namespace wrenby::capability
