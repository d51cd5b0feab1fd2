/*
 * Builds GTK message boxes with fixed button texts and returns them neither shown nor run; the
 * caller does that and passes a confirm box's response to confirm_answer.
 */
#include "platform/prompt_box.hpp"

#include "platform/app_name.hpp"

namespace wrenby::platform {
namespace {

constexpr char kOk[] = "确定";
constexpr char kCancel[] = "取消";

// The message goes in as an argument of "%s", so a percent sign in the page's text is shown and
// not read as a format.
GtkWidget* new_box(GtkWindow* parent, GtkDialogFlags flags, GtkMessageType type, const char* message) {
  // The buttons are added by hand: GTK's own sets (GTK_BUTTONS_YES_NO) are
  // worded in the desktop's language and as yes and no.
  GtkWidget* box = gtk_message_dialog_new(parent, flags, type, GTK_BUTTONS_NONE, "%s", message);
  gtk_window_set_title(GTK_WINDOW(box), kAppName);
  return box;
}

}  // namespace

GtkWidget* new_alert_box(GtkWindow* parent, const char* message) {
  GtkWidget* box = new_box(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, message);
  gtk_dialog_add_button(GTK_DIALOG(box), kOk, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

GtkWidget* new_confirm_box(GtkWindow* parent, const char* message) {
  GtkWidget* box = new_box(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                           GTK_MESSAGE_QUESTION, message);
  gtk_dialog_add_buttons(GTK_DIALOG(box), kCancel, GTK_RESPONSE_CANCEL, kOk, GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

// Compare with the constant: GTK's predefined responses are non-zero, cancel and a closed window
// included, so a plain truth test would accept them all.
bool confirm_answer(int response) { return response == GTK_RESPONSE_OK; }

}  // namespace wrenby::platform
