// The window "main": a GTK window holding the web view on the embedded page,
// with its IPC bridge and its event pump.
#pragma once

#include <functional>
#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/dispatcher.hpp"
#include "platform/event_pump.hpp"
#include "platform/ipc_bridge.hpp"

namespace wrenby::platform {

class MainWindow {
 public:
  // Main thread. `close_requested` answers true when the close must be held back.
  MainWindow(GtkApplication* app, Dispatcher& dispatcher, bool automation, std::function<bool()> close_requested);

  // Main thread. The page gets no more events.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::shared_ptr<EventPump>& events() const { return events_; }

  // Main thread. Shows the window and gives it the focus.
  void present();

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkWindow* window_ = nullptr;    // owned by the application
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::shared_ptr<EventPump> events_;
  std::unique_ptr<IpcBridge> bridge_;
  std::function<bool()> close_requested_;
};

}  // namespace wrenby::platform
