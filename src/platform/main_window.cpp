#include "platform/main_window.hpp"

#include "platform/app_name.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/dialogs.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/navigation.hpp"
#include "platform/software_gl.hpp"
#include "platform/thread_policy.hpp"
#include "platform/window_size.hpp"

namespace wrenby::platform {
namespace {

// A page whose web process crashed is a blank window that answers nothing:
// the page starts again (the batches, runs and files live in the back end).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

// By the time a page has loaded, WebKit has made the threads that receive
// from the page's web process and from its network process, and raised them
// to real time (platform/thread_policy.hpp); a web process started again
// after a crash brings a new one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) timeshare_realtime_threads();
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, Dispatcher& dispatcher, bool automation,
                       std::function<bool()> close_requested)
    : close_requested_(std::move(close_requested)) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, kAppName);
  // On a screen smaller than the default size the window opens as large as
  // the screen allows, rather than with its controls beyond the edge.
  WindowSize size = first_window_size(work_area_of(gtk_widget_get_display(GTK_WIDGET(window_))));
  gtk_window_set_default_size(window_, size.width, size.height);
  GdkGeometry hints{};
  hints.min_width = kMinWindowWidth;
  hints.min_height = kMinWindowHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(window_), kMinWindowWidth, kMinWindowHeight);

  WebKitWebContext* context = webkit_web_context_get_default();
  GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content.get(), "is-controlled-by-automation", automation, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  avoid_software_compositing(settings);

  events_ = EventPump::create(view_);
  bridge_ = std::make_unique<IpcBridge>(view_, window_, dispatcher, events_);
  bridge_->install(content.get());

  connect(view_, "decide-policy", on_decide_policy, nullptr);
  connect(view_, "script-dialog", on_script_dialog, window_);
  connect(view_, "web-process-terminated", on_web_process_terminated, nullptr);
  connect(view_, "load-changed", on_load_changed, nullptr);
  connect(window_, "delete-event", on_delete, this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, "app://localhost/index.html");
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() { events_->close(); }

void MainWindow::present() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  return self->close_requested_ && self->close_requested_() ? TRUE : FALSE;
}

}  // namespace wrenby::platform
