/*
 * Runs file choosers and script prompts without blocking the main loop: each is shown, and its
 * answer arrives later through a "response" signal. Both file dialogs go through one builder,
 * which turns the page's JSON options into chooser settings and leaves a heap record for the
 * handler; the handler reads the choice, passes it on as JSON and frees the record. A confirm
 * follows the same pattern, with a referenced WebKit dialog in place of the record. An option that
 * is absent or of the wrong type counts as not given.
 */
#include "platform/dialogs.hpp"

#include <memory>
#include <string>

#include "platform/gobject_ptr.hpp"
#include "platform/prompt_box.hpp"

namespace wrenby::platform {
namespace {

// What an open dialog's answer goes to; it owns the dialog until the answer.
struct Pending {
  std::function<void(nlohmann::json)> done;
  bool multiple = false;
  GPtr<GtkFileChooserNative> dialog;
};

// A missing key, a value that is not a string and an empty string all give "", so callers need
// only test for empty.
std::string text_of(const nlohmann::json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_of(const nlohmann::json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    // The new filter's reference is floating and the chooser takes it over when the filter is
    // added, so nothing is released here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(f, "name").c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        // Extensions are expected without their dot: "csv" becomes the pattern "*.csv".
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// An Owned holder calls its release function with the pointer alone, so the two-argument list call
// is wrapped here; it frees the names along with the list.
void free_names(GSList* names) { g_slist_free_full(names, g_free); }

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // Stays null on a cancel, and when a single choice yields no file name.
  nlohmann::json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (pending->multiple) {
      result = nlohmann::json::array();
      Owned<GSList, free_names> files(gtk_file_chooser_get_filenames(chooser));
      for (GSList* l = files.get(); l; l = l->next) result.push_back(static_cast<char*>(l->data));
    } else if (GChars name(gtk_file_chooser_get_filename(chooser)); name) {
      result = name.get();
    }
  }
  // The record is freed only on return, so the dialog it owns is still alive while the callback
  // runs.
  pending->done(std::move(result));
}

void show(GtkWindow* parent, GtkFileChooserAction action, const nlohmann::json& options, bool multiple,
          std::function<void(nlohmann::json)> done) {
  std::string title = text_of(options, "title");
  GPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string start = text_of(options, "defaultPath");
  if (!start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      // For a save, "/home/u/out.csv" opens in /home/u with "out.csv" filled in. If that folder
      // does not exist, the name is still suggested. An open dialog ignores a start path that is
      // not a folder.
      GChars base(g_path_get_basename(start.c_str()));
      GChars dir(g_path_get_dirname(start.c_str()));
      if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
      gtk_file_chooser_set_current_name(chooser, base.get());
    }
  }
  add_filters(chooser, options);
  // Taken before the move below, which leaves the local holder empty.
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
  // The answer's handler takes the pending call, and with it the dialog.
  auto* pending = new Pending{std::move(done), multiple, std::move(dialog)};
  connect(native, "response", on_response, pending);
  gtk_native_dialog_show(native);
}

void on_confirm_response(GtkDialog* box, gint response, gpointer data) {
  // Takes the reference that on_script_dialog kept for the answer.
  Owned<WebKitScriptDialog, webkit_script_dialog_unref> dialog(static_cast<WebKitScriptDialog*>(data));
  // The answer has to be set before the close, which lets the waiting page go on with it.
  webkit_script_dialog_confirm_set_confirmed(dialog.get(), confirm_answer(response));
  webkit_script_dialog_close(dialog.get());
  gtk_widget_destroy(GTK_WIDGET(box));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const nlohmann::json& options, std::function<void(nlohmann::json)> done) {
  bool directory = flag_of(options, "directory");
  show(parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, options,
       flag_of(options, "multiple"), std::move(done));
}

void show_save_dialog(GtkWindow* parent, const nlohmann::json& options, std::function<void(nlohmann::json)> done) {
  show(parent, GTK_FILE_CHOOSER_ACTION_SAVE, options, false, std::move(done));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window) {
  // Under WebDriver the prompts are answered through the driver.
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  const char* message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      // An alert does not hold the page: show it and return at once.
      GtkWidget* box = new_alert_box(GTK_WINDOW(window), message);
      connect(box, "response", gtk_widget_destroy, nullptr);
      gtk_widget_show(box);
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      // A confirm holds the page until the answer is in.
      webkit_script_dialog_ref(dialog);
      GtkWidget* box = new_confirm_box(GTK_WINDOW(window), message);
      connect(box, "response", on_confirm_response, dialog);
      gtk_widget_show(box);
      return TRUE;
    }
    default:
      // Other kinds, such as a prompt for text, are left to WebKit's own handling.
      return FALSE;
  }
}

}  // namespace wrenby::platform
