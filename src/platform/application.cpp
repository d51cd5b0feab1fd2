// The desktop application: one GtkApplication (single instance on a session
// bus), the setup step at start-up, the window "main" on first activation and
// shown again on every later one.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime.hpp"
#include "platform/app_name.hpp"
#include "platform/asset_scheme.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/gtk_app_handle.hpp"
#include "platform/main_hold.hpp"
#include "platform/main_window.hpp"
#include "project_root/project_root.hpp"
#include "python/child_registry.hpp"
#include "python/stop_controls.hpp"

extern "C" GResource* wrenby_web_get_resource(void);

namespace wrenby {
namespace {

struct AppState {
  GtkApplication* app = nullptr;  // held by run() for as long as it runs
  bool automation = false;
  AppParts parts;
  python::StopControls stops;
  std::unique_ptr<platform::GtkAppHandle> handle;
  std::unique_ptr<Services> services;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<platform::MainWindow> window;
};

// The setup step: settles the project root and the data directory and
// publishes the version to every child. Nothing is served if it fails.
void on_startup(GApplication*, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  Status settled = project_root::init(project_root::process_inputs());
  if (!settled) {
    std::fprintf(stderr, "初始化项目根目录失败: %s\n", settled.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  g_setenv("KESTRELO_APP_VERSION", WRENBY_VERSION, TRUE);
  s->runtime = std::make_unique<Runtime>(Runtime::default_threads());
  s->handle = std::make_unique<platform::GtkAppHandle>(s->app);
  s->services = std::make_unique<Services>(Services{*s->handle, s->stops});
  s->dispatcher = std::make_unique<Dispatcher>(*s->services, s->runtime->io().get_executor(), s->parts.commands,
                                               s->parts.batch_run_ended);

  WebKitWebContext* context = webkit_web_context_get_default();
  platform::register_asset_scheme(context);
  platform::watch_main_holds();
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  return s->window ? s->window->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  platform::Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), platform::kAppName);
  webkit_application_info_set_version(info.get(), 0, 3, 1);
  webkit_automation_session_set_application_info(session, info.get());
  platform::connect(session, "create-web-view", on_create_web_view, data);
}

// First activation creates the window; a later one (the app launched again)
// brings the hidden or buried window back.
void on_activate(GApplication*, gpointer data) {
  auto* s = static_cast<AppState*>(data);
  if (s->window) {
    s->window->present();
    return;
  }
  Services* services = s->services.get();
  auto close_requested = s->parts.close_requested;
  s->window = std::make_unique<platform::MainWindow>(
      s->app, *s->dispatcher, s->automation,
      [services, close_requested] { return close_requested && close_requested(*services); });
  s->handle->attach(s->window.get());
  if (s->automation) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_automation_allowed(context, TRUE);
    platform::connect(context, "automation-started", on_automation_started, s);
  }
}

// Main thread (GLib turns the signal into a source of the main loop). A
// signal that would end the app ends it through the way out of run(), which
// takes every child along.
gboolean on_quit_signal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

bool take_flag(int& argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) {
      for (int j = i; j < argc - 1; ++j) argv[j] = argv[j + 1];
      --argc;
      return true;
    }
  }
  return false;
}

}  // namespace

int run(int argc, char** argv, AppParts parts) {
  AppState state;
  state.parts = std::move(parts);
  state.automation = take_flag(argc, argv, "--automation");
  // Under WebDriver the app dies with the driver.
  if (state.automation) prctl(PR_SET_PDEATHSIG, SIGKILL);

  g_resources_register(wrenby_web_get_resource());
  // A running instance would swallow the driver's launch, so automation runs
  // alone, unless a test names an instance id of its own to check hand-over.
  const char* test_id = g_getenv("WRENBY_APP_ID");
  bool own_id = test_id && g_application_id_is_valid(test_id);
  GApplicationFlags flags = state.automation && !own_id ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  platform::GPtr<GtkApplication> app(gtk_application_new(own_id ? test_id : "com.kestrelo.app", flags));
  state.app = app.get();
  platform::connect(state.app, "startup", on_startup, &state);
  platform::connect(state.app, "activate", on_activate, &state);
  guint quit_sources[] = {g_unix_signal_add(SIGTERM, on_quit_signal, state.app),
                          g_unix_signal_add(SIGINT, on_quit_signal, state.app),
                          g_unix_signal_add(SIGHUP, on_quit_signal, state.app)};
  int status = g_application_run(G_APPLICATION(state.app), argc, argv);
  if (state.handle) state.handle->attach(nullptr);
  // However the app ends (a signal, the last window closed), nothing it
  // started outlives it; runs that start meanwhile are ended as they start.
  python::child_registry().end_all();
  for (guint source : quit_sources) g_source_remove(source);
  state.window.reset();
  return status;
}

}  // namespace wrenby
