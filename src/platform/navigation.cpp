/*
 * Answers each navigation or new-window request the view raises and leaves other decisions to
 * WebKit. An app or blank address loads in the view; the rest is ignored, after open_url has had a
 * permitted link the user followed.
 */
#include "platform/navigation.hpp"

#include "lib/capability.hpp"
#include "platform/opener.hpp"

namespace wrenby::platform {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep the default handling
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A string_view cannot be built from null, so a missing address is treated as empty text.
  std::string_view target = uri ? uri : "";

  // A new-window request is ignored even for an app address, so no second view opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (capability::is_app_uri(target) || capability::is_blank_uri(target))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only a link the user clicked leaves the app, and only to the opener.
  bool by_user = webkit_navigation_action_is_user_gesture(action) ||
                 webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The launch result is dropped: the view stays where it is either way.
  if (by_user && capability::opener_url_allowed(target)) (void)open_url(std::string(target));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace wrenby::platform
