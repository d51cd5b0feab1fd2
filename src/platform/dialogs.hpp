// Native file dialogs and the page's alert and confirm prompts.
#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

namespace wrenby::platform {

// Main thread. Shows an open dialog (files or a folder) with the page's
// options; `done` gets a path, a list of paths, or null when cancelled.
void show_open_dialog(GtkWindow* parent, const nlohmann::json& options, std::function<void(nlohmann::json)> done);

// Main thread. A save dialog; `done` gets the path or null.
void show_save_dialog(GtkWindow* parent, const nlohmann::json& options, std::function<void(nlohmann::json)> done);

// Main thread. Handler of the view's "script-dialog" signal.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

}  // namespace wrenby::platform
