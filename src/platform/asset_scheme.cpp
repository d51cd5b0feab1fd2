/*
 * Answers requests for the app scheme from GLib resources stored under /app. Registration gives
 * WebKit one callback, which turns the request path into a resource key and passes either the
 * bytes found or a fixed 404 body to a shared finishing step, so an error carries the same
 * security headers as a page. Nothing is kept between requests. Registration has to come before
 * the context loads its first app: URI.
 */
#include "platform/asset_scheme.hpp"

#include <string>

#include "lib/capability.hpp"
#include "platform/gobject_ptr.hpp"

namespace wrenby::platform {
namespace {

using Bytes = Owned<GBytes, g_bytes_unref>;

void finish(WebKitURISchemeRequest* request, GBytes* bytes, int status, const char* reason, std::string_view mime) {
  // The stream takes its own reference to the bytes and the response one to the stream, so the
  // callers may drop theirs on return.
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(capability::kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The header set replaces the response's own, so it carries the type too.
  soup_message_headers_set_content_type(headers, std::string(mime).c_str(), nullptr);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The root is served as the index: "/" becomes "/index.html" and is looked up as
  // "/app/index.html".
  if (path.empty() || path == "/") path = "/index.html";
  std::string key = "/app" + path;
  Bytes bytes(g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  bool ours = capability::is_app_uri(webkit_uri_scheme_request_get_uri(request));
  if (!bytes || !ours || path.find("..") != std::string::npos) {
    static const char kNotFound[] = "404 Not Found";
    // The bytes point at the array without copying it, hence static; the length leaves out the
    // terminating zero, giving 13.
    Bytes body(g_bytes_new_static(kNotFound, sizeof kNotFound - 1));
    finish(request, body.get(), 404, "Not Found", "text/plain");
    return;
  }
  finish(request, bytes.get(), 200, "OK", capability::mime_for(path));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace wrenby::platform
