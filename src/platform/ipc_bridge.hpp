// The page's calls: accepted only from the app's own page in the top frame
// (the handler lives in an isolated world that only the bridge script of that
// frame can reach), dispatched to the command table or to the granted
// framework operations, and answered exactly once on the main thread.
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "lib/dispatcher.hpp"
#include "lib/job_thread.hpp"
#include "platform/event_pump.hpp"

namespace wrenby::platform {

class IpcBridge {
 public:
  // Replies reach the page through `events`, behind the events emitted
  // before them.
  IpcBridge(WebKitWebView* view, GtkWindow* window, Dispatcher& dispatcher, std::shared_ptr<EventPump> events);

  // Main thread. Injects the bridge script and registers the handler.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void framework(const std::string& op, const nlohmann::json& args, Dispatcher::Reply reply);

  WebKitWebView* view_;
  GtkWindow* window_;
  Dispatcher& dispatcher_;
  std::shared_ptr<EventPump> events_;
  // Writes the texts of replies given on the main thread; shared with the
  // replies still under way, which may outlive the bridge.
  std::shared_ptr<JobThread> writer_;
};

}  // namespace wrenby::platform
