// A box that scrolls under a virtual display with no GPU: once it has
// scrolled, the window stops painting. (Overlay scrollbars fade over a second
// at every frame, and without compositing each faded frame repainted the
// bounds of everything dirty in it.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/software_gl.hpp"

namespace {

// Runs the main loop for `ms` milliseconds, or until `done` holds.
void spin_for(
    guint ms, const std::function<bool()>& done = [] { return false; }) {
  bool expired = false;
  guint bound = g_timeout_add(
      ms, [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
  while (!expired && !done()) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(bound);
}

gboolean count_draw(GtkWidget*, cairo_t*, gpointer count) {
  ++*static_cast<int*>(count);
  return FALSE;
}

constexpr const char* kPage = R"(<!doctype html><title>t</title>
<body style="margin:0">
<div id="top" style="height:40px">top</div>
<div id="box" style="height:300px;overflow-y:auto"><div style="height:5000px">rows</div></div>
</body>)";

TEST(SoftwareGl, AScrolledBoxLeavesTheWindowStill) {
  if (wrenby::platform::has_render_node())
    GTEST_SKIP() << "a GPU render node: WebKit composites, and overlay scrollbars stay";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  wrenby::platform::avoid_software_compositing(webkit_web_view_get_settings(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view, kPage, "http://localhost/");
  gtk_widget_show_all(window);
  spin_for(60000, [&] { return loaded; });
  ASSERT_TRUE(loaded) << "the page did not load";
  spin_for(2000);

  int draws = 0;
  g_signal_connect(view, "draw", G_CALLBACK(count_draw), &draws);
  // The box scrolls, then the top line changes, as a run's console and progress line do.
  webkit_web_view_evaluate_javascript(view, "box.scrollTop = 2000; top.textContent = 'moved';", -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  spin_for(5000, [&] { return draws > 0; });
  ASSERT_GT(draws, 0) << "the change was never painted";
  spin_for(300);
  const int settled = draws;
  spin_for(1500);
  EXPECT_LE(draws - settled, 1) << "the window went on painting after the box had scrolled";
  gtk_widget_destroy(window);
}

}  // namespace
