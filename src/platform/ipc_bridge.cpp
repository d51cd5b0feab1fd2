#include "platform/ipc_bridge.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "lib/call_message.hpp"
#include "lib/capability.hpp"
#include "lib/page_parts.hpp"
#include "lib/page_text.hpp"
#include "lib/raw_json.hpp"
#include "lib/reply_pieces.hpp"
#include "platform/app_name.hpp"
#include "platform/bridge_script.hpp"
#include "platform/dialogs.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/opener.hpp"
#include "platform/thread_policy.hpp"
#include "platform/ui_thread.hpp"

namespace wrenby::platform {
namespace {

// What one call's reply carries to the page: its text whole, or the scripts
// of its pieces and their token, with how far their sending has come.
struct Delivery {
  std::string text;
  std::vector<std::string> parts;
  std::uint64_t token = 0;
  std::size_t next = 0;       // the first piece not yet sent
  std::size_t in_flight = 0;  // pieces sent that the page has not yet run
};

// The pieces of one reply on their way to the page at once. The page runs
// each in a task of its own, in the order sent, and anything sent after them
// (another call's reply, a batch of events) waits until they have run: sent
// all at once, the 80 pieces of a 10,000-case dashboard held every other
// reply for the third of a second the page took to read them.
constexpr std::size_t kPiecesInFlight = 2;

// Keeps a whole reply within one piece, the message's own keys included.
constexpr std::size_t kWholeValueBytes = page_parts::kPieceBytes - 256;

// One call's way back to the page. Its text is built wherever the outcome
// is and handed to the page on the main thread, once, as the message's
// error text: the bridge script reads a reply there (a JSON text), the token
// of a reply whose pieces went before it, or the refusal of a call without a
// readable id, which it answers under the id it read. A reply value would
// need a JavaScript context of this process: holding the message's context
// past its handler left this process the last owner of a virtual machine
// that WebKit had let go after ten idle seconds during a long call, and its
// teardown, when the reply was released, crashed JavaScriptCore. So no
// context is kept and no value is made here.
class PageReply {
 public:
  PageReply(WebKitWebView* view, WebKitScriptMessageReply* reply, std::optional<nlohmann::json> id)
      : view_(GPtr<WebKitWebView>::ref(view)), reply_(webkit_script_message_reply_ref(reply)), id_(std::move(id)) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // Any thread: reads nothing of the page's engine. A long reply is never
  // written whole: its pieces are written from the value itself, each one
  // whole JSON the page parses in a task of its own (lib/reply_pieces.hpp).
  Delivery delivery(const Outcome& outcome) const {
    if (outcome.ok()) {
      if (auto text = raw_json::text_of(outcome.value())) {
        if (id_) {
          const std::uint64_t token = page_parts::next_token();
          auto pieces =
              reply_pieces::scripts_of_text(*id_, *text, token, page_parts::kPieceBytes, page_text::kMaxPageText);
          if (pieces) return Delivery{{}, std::move(*pieces), token};
        }
        return delivery(raw_json::materialized(outcome));
      }
    }
    if (!id_) return Delivery{page_text::refusal(outcome), {}, 0};
    if (outcome.ok() && reply_pieces::fits(outcome.value(), kWholeValueBytes)) {
      return Delivery{page_text::reply(*id_, outcome), {}, 0};
    }
    if (!outcome.ok()) {
      std::string text = page_text::reply(*id_, outcome);
      if (text.size() <= page_parts::kPieceBytes) return Delivery{std::move(text), {}, 0};
    }
    const std::uint64_t token = page_parts::next_token();
    auto pieces = reply_pieces::scripts(*id_, outcome, token, page_parts::kPieceBytes, page_text::kMaxPageText);
    if (!pieces) return Delivery{page_text::reply(*id_, Failure{pieces.error()}), {}, 0};
    return Delivery{{}, std::move(pieces).value(), token};
  }

  // Main thread. A reply in pieces sends one piece per turn of the main
  // loop, at most kPiecesInFlight of them ahead of the page, then its token
  // as the reply (behind the last piece, which the page runs first).
  static void send(std::shared_ptr<PageReply> page, std::shared_ptr<Delivery> delivery) {
    if (delivery->parts.empty()) return page->answer(delivery->text);
    if (delivery->next >= delivery->parts.size() || delivery->in_flight >= kPiecesInFlight) return;
    std::string& part = delivery->parts[delivery->next++];
    ++delivery->in_flight;
    auto* sent = new Sent{page, delivery};
    // In the page's own world: the engine reads the piece into a value of
    // the world that uses it (lib/reply_pieces.hpp).
    webkit_web_view_evaluate_javascript(page->view_.get(), part.data(), static_cast<gssize>(part.size()), nullptr,
                                        "app://localhost/wrenby-reply", nullptr, &PageReply::piece_ran, sent);
    std::string().swap(part);
    if (delivery->next == delivery->parts.size()) {
      page->answer("#" + std::to_string(delivery->token));
      return;
    }
    // Once the window is full, the page's run of a piece sends the next.
    if (delivery->in_flight < kPiecesInFlight) {
      post_to_ui([page = std::move(page), delivery = std::move(delivery)] { send(page, delivery); });
    }
  }

 private:
  struct Sent {
    std::shared_ptr<PageReply> page;
    std::shared_ptr<Delivery> delivery;
  };

  // Main thread: the page has run a piece, or could not run it (its
  // process went away): the next one may go.
  static void piece_ran(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
      g_object_unref(value);
    }
    if (error) g_error_free(error);
    --sent->delivery->in_flight;
    send(std::move(sent->page), std::move(sent->delivery));
  }

  void answer(const std::string& text) { webkit_script_message_reply_return_error_message(reply_.get(), text.c_str()); }

  GPtr<WebKitWebView> view_;
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  const std::optional<nlohmann::json> id_;
};

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The reply belongs to the main thread, and so does its last unref: a call
// answered from a worker drops its last handle wherever that worker lets go
// of it, which under load can come after the main thread has sent the reply.
std::shared_ptr<PageReply> make_page_reply(WebKitWebView* view, WebKitScriptMessageReply* reply,
                                           std::optional<nlohmann::json> id) {
  return std::shared_ptr<PageReply>(new PageReply(view, reply, std::move(id)), [](PageReply* page) {
    if (on_main_thread()) {
      delete page;
    } else {
      post_to_ui([page] { delete page; });
    }
  });
}

// Behind the events emitted before it: a run's lines, each in as many parts
// as it needs, reach the page before the run's reply.
void deliver(EventPump& events, std::shared_ptr<PageReply> page, Delivery delivery) {
  events.after_events([page = std::move(page), delivery = std::make_shared<Delivery>(std::move(delivery))] {
    PageReply::send(page, delivery);
  });
}

// A worker writes the text of its own outcome; one answered on the main
// thread has it written by the bridge's writer, so that a large answer never
// holds the window.
Dispatcher::Reply reply_fn(std::shared_ptr<PageReply> page, std::shared_ptr<JobThread> writer,
                           std::shared_ptr<EventPump> events) {
  return [page = std::move(page), writer = std::move(writer), events = std::move(events)](Outcome outcome) {
    if (on_main_thread()) {
      writer->post([page, events, outcome = std::move(outcome)] { deliver(*events, page, page->delivery(outcome)); });
      return;
    }
    deliver(*events, page, page->delivery(outcome));
  };
}

}  // namespace

IpcBridge::IpcBridge(WebKitWebView* view, GtkWindow* window, Dispatcher& dispatcher, std::shared_ptr<EventPump> events)
    : view_(view),
      window_(window),
      dispatcher_(dispatcher),
      events_(std::move(events)),
      writer_(std::make_shared<JobThread>()) {}

void IpcBridge::install(WebKitUserContentManager* manager) {
  const gchar* allow[] = {"app://localhost/*", nullptr};
  Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  connect(manager, "script-message-with-reply-received::wrenby", on_message, this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kBridgeWorld);
}

gboolean IpcBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* self = static_cast<IpcBridge*>(data);
  // Whatever thread WebKit has raised to real time since the page loaded
  // goes back to time sharing while the page is in use.
  timeshare_realtime_threads_now_and_then();
  std::string text;
  if (jsc_value_is_string(value)) {
    GChars chars(jsc_value_to_string(value));
    if (chars) text = chars.get();
  }
  DecodedCall decoded = decode_call(text);
  auto id = decoded.readable ? std::optional<nlohmann::json>(decoded.id) : std::nullopt;
  auto answer = reply_fn(make_page_reply(self->view_, reply, std::move(id)), self->writer_, self->events_);

  // Defence in depth: the handler is reachable only from the bridge world,
  // and the view must still show one of the app's own pages.
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !capability::is_app_uri(uri)) {
    answer(Failure{"IPC 仅接受应用自身页面的调用"});
    return TRUE;
  }
  if (!decoded.call) {
    answer(Failure{decoded.call.error()});
    return TRUE;
  }
  Call& call = decoded.call.value();
  if (call.cmd.rfind("plugin:", 0) == 0) {
    self->framework(call.cmd, call.args, std::move(answer));
  } else {
    self->dispatcher_.dispatch(call.cmd, std::move(call.args), std::move(answer));
  }
  return TRUE;
}

void IpcBridge::framework(const std::string& op, const nlohmann::json& args, Dispatcher::Reply reply) {
  if (!capability::framework_op_granted(op)) {
    reply(Failure{capability::refusal(op)});
    return;
  }
  auto text = [&](const char* key) {
    auto it = args.is_object() ? args.find(key) : args.end();
    return args.is_object() && it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto options = [&] {
    auto it = args.is_object() ? args.find("options") : args.end();
    return args.is_object() && it != args.end() && it->is_object() ? *it : nlohmann::json::object();
  };
  if (op == "plugin:app|version") return reply(nlohmann::json(WRENBY_VERSION));
  if (op == "plugin:app|name") return reply(nlohmann::json(kAppName));
  if (op == "plugin:app|identifier") return reply(nlohmann::json("com.kestrelo.app"));
  if (op == "plugin:event|listen" || op == "plugin:event|unlisten") return reply(nlohmann::json(nullptr));
  if (op == "plugin:window|title") return reply(nlohmann::json(gtk_window_get_title(window_) ?: ""));
  if (op == "plugin:window|set_title") {
    gtk_window_set_title(window_, text("title").c_str());
    return reply(nlohmann::json(nullptr));
  }
  if (op == "plugin:dialog|open") {
    return show_open_dialog(window_, options(), [reply](nlohmann::json r) { reply(std::move(r)); });
  }
  if (op == "plugin:dialog|save") {
    return show_save_dialog(window_, options(), [reply](nlohmann::json r) { reply(std::move(r)); });
  }
  if (op == "plugin:opener|open_url") {
    Status s = open_url(text("url"));
    return reply(s ? Outcome(nlohmann::json(nullptr)) : Outcome(Failure{s.error()}));
  }
  if (op == "plugin:opener|open_path") {
    std::string path = text("path");
    Status s = open_folder(path);
    return reply(s ? Outcome(nlohmann::json(nullptr)) : Outcome(Failure{s.error()}));
  }
  reply(Failure{capability::refusal(op)});
}

}  // namespace wrenby::platform
