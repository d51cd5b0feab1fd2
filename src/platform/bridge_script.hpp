// The script the platform injects, at document start, into the isolated world
// "wrenby" of the top frame of the app's own pages. Only this world can reach
// the message handler; the page talks to it through DOM events whose detail is
// JSON text, and receives replies and back-end events the same way. An event
// too long for one page value comes in parts (lib/page_parts.hpp). A reply
// too long for one comes as pieces of whole JSON that the platform hands the
// page's own world, not this one (lib/reply_pieces.hpp, web/app/bridge.ts).
#pragma once

namespace wrenby::platform {

inline constexpr const char* kBridgeWorld = "wrenby";
inline constexpr const char* kBridgeHandler = "wrenby";

inline constexpr const char* kBridgeScript = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.wrenby;
  const reply = (detail) => document.dispatchEvent(new CustomEvent("wrenby:reply", { detail }));
  // A long text of events comes in pieces under a token, by scripts of this
  // world, and the script that delivers the events names the token: whichever
  // arrives last completes it.
  const parts = new Map();
  const partsOf = (token) => {
    let entry = parts.get(token);
    if (!entry) parts.set(token, (entry = { pieces: [], got: 0, count: -1, then: null }));
    return entry;
  };
  const settle = (token, entry) => {
    if (!entry.then || entry.got !== entry.count) return;
    parts.delete(token);
    entry.then(entry.pieces.join(""));
  };
  window.__wrenbyPart = (token, index, count, piece) => {
    const entry = partsOf(token);
    entry.pieces[index] = piece;
    entry.got += 1;
    entry.count = count;
    settle(token, entry);
  };
  const whole = (token, then) => {
    const entry = partsOf(token);
    entry.then = then;
    settle(token, entry);
  };
  document.addEventListener("wrenby:invoke", (ev) => {
    if (typeof ev.detail !== "string") return;
    let id = null;
    try { id = JSON.parse(ev.detail).id; } catch (_) { return; }
    // Every answer comes as the message's error text: a reply (JSON), the
    // token of a reply whose pieces came before it (they carry the whole
    // message), or the refusal of a call it could not read.
    const answered = (err) => {
      const text = String((err && err.message) || err);
      if (text.startsWith("{")) reply(text);
      else if (!/^#[0-9]+$/.test(text)) reply(JSON.stringify({ id, ok: false, error: text }));
    };
    handler.postMessage(ev.detail).then(() => answered(""), answered);
  });
  // A batch of events is one JSON text, [["event","payload"],…]: the page
  // gets it as it came, in one event, and parses it once.
  const deliver = (text) => document.dispatchEvent(new CustomEvent("wrenby:events", { detail: text }));
  window.__wrenbyDeliver = deliver;
  window.__wrenbyDeliverParts = (token) => whole(token, deliver);
})();
)JS";

}  // namespace wrenby::platform
