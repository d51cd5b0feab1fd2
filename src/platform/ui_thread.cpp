/*
 * Boxes the callable on the heap and queues it as a one-shot GLib source, whose destroy notify
 * frees the box after the run.
 */
#include "platform/ui_thread.hpp"

#include <glib.h>

namespace wrenby::platform {

void post_to_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace wrenby::platform
