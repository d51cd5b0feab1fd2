/* A bare WebKitGTK window on the page files: the counterpart of the app's
 * start in bench/start_frames.mjs. No back end and no bridge: a script in
 * the page answers the calls the page makes before its login card at once
 * (nobody logged in), so what is left is WebKit loading and drawing the same
 * page. The window is made as the app makes its own (1280x800, the same
 * choice of compositing), its files served from an app:// scheme.
 *
 *   build/bench/bare_window DIST_DIR
 *
 * Prints one line of JSON once the page has marked its login card:
 *   {"origin": <the page's time origin, ms since the epoch>, "card": <ms after it>}
 * then exits. Not a test. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char *dist;

/* Answers each call of the page as the app would answer a fresh start
 * without a login; a mark the page sets when its login card is drawn is
 * handed to the program. */
static const char *answers =
    "(() => {\n"
    "  const canned = { account_status: { ok: true, logged_in: false }, get_project_root: '/bare',\n"
    "    account_check_update: { ok: false }, 'plugin:app|version': '0.0.0' };\n"
    "  document.addEventListener('wrenby:invoke', (ev) => {\n"
    "    const { id, cmd } = JSON.parse(ev.detail);\n"
    "    const value = cmd in canned ? canned[cmd] : null;\n"
    "    setTimeout(() => document.dispatchEvent(new CustomEvent('wrenby:reply',\n"
    "      { detail: JSON.stringify({ id, ok: true, value }) })), 0);\n"
    "  });\n"
    "  new PerformanceObserver((list) => {\n"
    "    for (const e of list.getEntries()) if (e.name === 'login-card-shown')\n"
    "      window.webkit.messageHandlers.bench.postMessage(JSON.stringify(\n"
    "        { origin: performance.timeOrigin, card: e.startTime }));\n"
    "  }).observe({ type: 'mark', buffered: true });\n"
    "})();\n";

static const char *mime_of(const char *path) {
  const char *dot = strrchr(path, '.');
  if (!dot) return "application/octet-stream";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".json")) return "application/json";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static void on_app_request(WebKitURISchemeRequest *request, gpointer unused) {
  (void)unused;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (!path || !strcmp(path, "/") || strstr(path, "..")) path = "/index.html";
  char *file = g_build_filename(dist, path, NULL);
  gchar *bytes = NULL;
  gsize size = 0;
  GError *error = NULL;
  if (g_file_get_contents(file, &bytes, &size, &error)) {
    GInputStream *stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, mime_of(path));
    g_object_unref(stream);
  } else {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

static void on_mark(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer unused) {
  (void)manager, (void)unused;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

/* The app's rule: no GL compositing without a GPU render node. */
static gboolean has_render_node(void) {
  DIR *dir = opendir("/dev/dri");
  if (!dir) return FALSE;
  gboolean found = FALSE;
  for (struct dirent *e; (e = readdir(dir));) found |= strncmp(e->d_name, "renderD", 7) == 0;
  closedir(dir);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s DIST_DIR\n", argv[0]);
    return 2;
  }
  dist = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", on_app_request, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  WebKitUserScript *script = webkit_user_script_new(answers, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_mark), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
