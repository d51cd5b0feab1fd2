#include "platform/gtk_app_handle.hpp"

#include "platform/gobject_ptr.hpp"
#include "platform/opener.hpp"
#include "platform/ui_thread.hpp"

namespace wrenby::platform {

void GtkAppHandle::emit(const std::string& event, const std::string& payload) {
  if (auto pump = events_.load()) pump->emit(event, payload);
}

void GtkAppHandle::hide_main_window() {
  post_to_ui([this] {
    if (MainWindow* w = window_.load()) gtk_widget_hide(GTK_WIDGET(w->window()));
  });
}

void GtkAppHandle::show_main_window() {
  post_to_ui([this] {
    if (MainWindow* w = window_.load()) w->present();
  });
}

void GtkAppHandle::notify(const std::string& title, const std::string& body) {
  post_to_ui([this, title, body] {
    // Without a session bus there is no notification service to talk to.
    if (!g_application_get_dbus_connection(G_APPLICATION(app_))) return;
    GPtr<GNotification> n(g_notification_new(title.c_str()));
    g_notification_set_body(n.get(), body.c_str());
    g_application_send_notification(G_APPLICATION(app_), nullptr, n.get());
  });
}

void GtkAppHandle::open_file(const std::string& path, std::function<void(Status)> done) {
  // GIO's launcher spawns the application (or asks it over D-Bus) and returns;
  // it needs the main context, so the request goes over to the main thread.
  post_to_ui([path, done = std::move(done)] { done(platform::open_file(path)); });
}

}  // namespace wrenby::platform
