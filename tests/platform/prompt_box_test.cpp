// The page's alert and confirm prompts as the desktop shows them: a real web
// view under a virtual display asks, the box that appears is read and its
// buttons are pressed, and the page gets the answer. (Under WebDriver the
// driver answers prompts itself, so the end-to-end tests never see the box.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"

namespace {

using wrenby::platform::on_script_dialog;

// Runs the main loop until `done` holds; fails the test after a bound rather
// than hanging when it never does.
bool spin_until(const std::function<bool()>& done) {
  // Written by the timer through its address. Each iteration below may block until some source is
  // ready, so the timer is also what wakes the loop when nothing else happens.
  bool expired = false;
  guint bound = g_timeout_add_seconds(
      60, [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has already removed itself by returning G_SOURCE_REMOVE. One that hasn't
  // must go now, or it would later write to `expired` after this frame is gone.
  if (!expired) g_source_remove(bound);
  return !expired;
}

// Walks the widget tree depth first and appends each button to the vector behind `out`. A button
// is itself a container, so it is tested first and not entered.
void collect_buttons(GtkWidget* widget, gpointer out) {
  if (GTK_IS_BUTTON(widget)) {
    static_cast<std::vector<GtkButton*>*>(out)->push_back(GTK_BUTTON(widget));
  } else if (GTK_IS_CONTAINER(widget)) {
    // forall also visits a container's internal children, which gtk_container_foreach skips.
    gtk_container_forall(GTK_CONTAINER(widget), collect_buttons, out);
  }
}

// The message box on screen now, if one is.
GtkMessageDialog* shown_box() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* l = windows; l; l = l->next) {
    // Hidden boxes don't count; if several are visible, the last in the list wins.
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_MESSAGE_DIALOG(l->data);
  }
  // The list belongs to the caller but the widgets in it do not, so only the list is freed.
  g_list_free(windows);
  return found;
}

// `labels[i]` is the text of `buttons[i]`. The button pointers are borrowed from the box and die
// with it.
struct Box {
  std::string title;
  std::string text;
  std::vector<std::string> labels;
  std::vector<GtkButton*> buttons;
};

Box read_box(GtkMessageDialog* box) {
  Box b;
  b.title = gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "";
  gchar* text = nullptr;
  // g_object_get hands back a copy of the string, which is freed below.
  g_object_get(box, "text", &text, nullptr);
  b.text = text ? text : "";
  g_free(text);
  collect_buttons(GTK_WIDGET(box), &b.buttons);
  for (GtkButton* button : b.buttons)
    b.labels.push_back(gtk_button_get_label(button) ? gtk_button_get_label(button) : "");
  return b;
}

// The value of a script the page ran to its end: "true", "false", or the string it gave.
struct Evaluation {
  bool done = false;
  std::string value;
};

// A script that fails gives "error: " and the message as its value, so a failed comparison in a
// test prints the reason.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    if (jsc_value_is_boolean(value)) {
      out->value = jsc_value_to_boolean(value) ? "true" : "false";
    } else {
      gchar* text = jsc_value_to_string(value);
      out->value = text ? text : "";
      g_free(text);
    }
    g_object_unref(value);
  } else {
    out->value = std::string("error: ") + (error ? error->message : "?");
    g_clear_error(&error);
  }
  // Set last and on both paths, so a waiter finds `value` filled in and a failed script doesn't
  // use up the whole bound.
  out->done = true;
}

class PromptBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), window_);
    bool loaded = false;
    // Connected before the load starts, and disconnected at the end because the handler holds the
    // address of the local `loaded`.
    gulong id =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                           if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(view_, "<!doctype html><title>t</title><body></body>", "http://localhost/");
    gtk_widget_show_all(window_);
    ASSERT_TRUE(spin_until([&] { return loaded; })) << "the page did not load";
    g_signal_handler_disconnect(view_, id);
  }

  void TearDown() override {
    // A failed assertion can leave a box open, and the next test's shown_box() would take it for
    // its own.
    if (GtkMessageDialog* box = shown_box()) gtk_widget_destroy(GTK_WIDGET(box));
    gtk_widget_destroy(window_);
  }

  // Starts a script; answers where its value will land.
  Evaluation& run(const std::string& script) {
    // Every run reuses this one object, so a new script overwrites what earlier references see;
    // run one at a time.
    evaluation_ = Evaluation{};
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, on_evaluated,
                                        &evaluation_);
    return evaluation_;
  }

  GtkMessageDialog* wait_box() {
    GtkMessageDialog* box = nullptr;
    // The condition also stores the box it finds. After a timeout the result is null, so callers
    // assert on it before use.
    EXPECT_TRUE(spin_until([&] { return (box = shown_box()) != nullptr; })) << "no box was shown";
    return box;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Evaluation evaluation_;
};

struct ConfirmCase {
  const char* name;
  // Presses the button with this label, or closes the box as a window
  // manager (or Escape) does when it is null.
  const char* press;
  const char* answer;
};

TEST_F(PromptBoxTest, ConfirmBoxAsksWithCancelAndOkUnderTheAppsName) {
  const ConfirmCase cases[] = {
      {"确定 answers true", "确定", "true"},
      {"取消 answers false", "取消", "false"},
      {"a box closed otherwise answers false", nullptr, "false"},
  };
  for (const ConfirmCase& c : cases) {
    SCOPED_TRACE(c.name);
    // `\\n` reaches the script as the escape `\n`, which JavaScript turns into the line break
    // expected in the box's text.
    Evaluation& result = run("confirm('「确定」= 替换模式\\n「取消」= 合并模式')");
    GtkMessageDialog* box = wait_box();
    ASSERT_NE(box, nullptr);
    Box seen = read_box(box);
    EXPECT_EQ(seen.title, "Wrenby");
    EXPECT_EQ(seen.text, "「确定」= 替换模式\n「取消」= 合并模式");
    EXPECT_EQ(seen.labels, (std::vector<std::string>{"取消", "确定"}));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
    // confirm() blocks the script, so its value can't arrive until the box is answered.
    EXPECT_FALSE(result.done) << "the page went on before the answer";
    if (c.press) {
      for (size_t i = 0; i < seen.labels.size(); ++i) {
        if (seen.labels[i] == c.press) gtk_button_clicked(seen.buttons[i]);
      }
    } else {
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
    }
    ASSERT_TRUE(spin_until([&] { return result.done; })) << "the page got no answer";
    EXPECT_EQ(result.value, c.answer);
    EXPECT_EQ(shown_box(), nullptr) << "the box stayed";
  }
}

TEST_F(PromptBoxTest, ConfirmBoxDefaultsToOk) {
  Evaluation& result = run("confirm('继续？')");
  GtkMessageDialog* box = wait_box();
  ASSERT_NE(box, nullptr);
  // Looked up by response rather than by label, which ties the text 确定 to GTK_RESPONSE_OK.
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "确定");
  EXPECT_TRUE(gtk_widget_has_default(ok));
  gtk_widget_activate(ok);
  ASSERT_TRUE(spin_until([&] { return result.done; }));
  EXPECT_EQ(result.value, "true");
}

TEST_F(PromptBoxTest, AlertShowsOkUnderTheAppsNameAndDoesNotHoldThePage) {
  // The script's value is its last expression, reached only once alert() has returned.
  Evaluation& result = run("alert('导入失败：文件不存在'); 'went on'");
  GtkMessageDialog* box = wait_box();
  ASSERT_NE(box, nullptr);
  // Nothing has been pressed yet, so finishing here shows the page ran on with the box still open.
  ASSERT_TRUE(spin_until([&] { return result.done; })) << "the alert held the page";
  EXPECT_EQ(result.value, "went on");
  Box seen = read_box(box);
  EXPECT_EQ(seen.title, "Wrenby");
  EXPECT_EQ(seen.text, "导入失败：文件不存在");
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"确定"}));
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(box)));
  gtk_button_clicked(seen.buttons.at(0));
  // The script ended earlier, so the box's disappearance is the only thing left to wait for.
  EXPECT_TRUE(spin_until([] { return shown_box() == nullptr; })) << "确定 left the box open";
}

}  // namespace
