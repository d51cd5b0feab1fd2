// The message boxes that answer the page's alert and confirm prompts: titled
// with the app's name, with the buttons the page's texts speak of
// (「确定」, 「取消」) in every locale, not the desktop's yes and no.
#pragma once

#include <gtk/gtk.h>

namespace wrenby::platform {

// Main thread. A box showing `message` with the one button "确定"
// (GTK_RESPONSE_OK). Not modal: an alert does not hold the page.
GtkWidget* new_alert_box(GtkWindow* parent, const char* message);

// Main thread. A modal box asking `message`, with the buttons "取消"
// (GTK_RESPONSE_CANCEL) and "确定" (GTK_RESPONSE_OK, the default).
GtkWidget* new_confirm_box(GtkWindow* parent, const char* message);

// The page's answer to a confirm box's response: true for "确定" only; "取消"
// and a box closed any other way answer false.
bool confirm_answer(int response);

}  // namespace wrenby::platform
