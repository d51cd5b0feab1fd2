// The script the platform injects, at document start, into the isolated world
// "wrenby" of the top frame of the app's own pages. Only this world can reach
// the message handler; the page talks to it through DOM events whose detail is
// JSON text, and receives replies and back-end events the same way.
#pragma once

namespace wrenby::platform {

inline constexpr const char* kBridgeWorld = "wrenby";
inline constexpr const char* kBridgeHandler = "wrenby";

inline constexpr const char* kBridgeScript = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.wrenby;
  const reply = (detail) => document.dispatchEvent(new CustomEvent("wrenby:reply", { detail }));
  document.addEventListener("wrenby:invoke", (ev) => {
    if (typeof ev.detail !== "string") return;
    let id = null;
    try { id = JSON.parse(ev.detail).id; } catch (_) { return; }
    handler.postMessage(ev.detail).then(
      (text) => reply(text),
      (err) => reply(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) })));
  });
  window.__wrenbyDeliver = (events) => {
    for (const [event, payload] of events) {
      document.dispatchEvent(new CustomEvent("wrenby:event", { detail: JSON.stringify({ event, payload }) }));
    }
  };
})();
)JS";

}  // namespace wrenby::platform
