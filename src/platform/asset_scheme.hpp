// Serves the embedded page from app://localhost/ with the right content types,
// the content-security policy and a real 404.
#pragma once

#include <webkit2/webkit2.h>

namespace wrenby::platform {

// Main thread. Registers the "app" scheme on `context` as secure and CORS-enabled.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace wrenby::platform
