// Keeps the view on the app's own pages: any other origin is refused, and an
// external link the user clicks goes to the desktop's default handler.
#pragma once

#include <webkit2/webkit2.h>

namespace wrenby::platform {

// Main thread. Handler of the view's "decide-policy" signal.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data);

}  // namespace wrenby::platform
