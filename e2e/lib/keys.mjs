// Keys pressed as a user presses them: through WebDriver's input actions,
// which reach the page as real key events of the window (the element's own
// send-keys would first move the focus to that element).
const KEY = { Enter: "\uE007", Escape: "\uE00C", Tab: "\uE004", Shift: "\uE008", Control: "\uE009" };

// Presses `key` (Enter, Escape, Tab, or a character), with Shift and Ctrl
// held when asked.
export async function pressKey(app, key, { shift = false, ctrl = false } = {}) {
  const code = KEY[key] ?? key;
  const held = [shift && KEY.Shift, ctrl && KEY.Control].filter(Boolean);
  const actions = [
    ...held.map((value) => ({ type: "keyDown", value })),
    { type: "keyDown", value: code },
    { type: "keyUp", value: code },
    ...held.reverse().map((value) => ({ type: "keyUp", value })),
  ];
  await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await app.cmd("DELETE", "/actions");
}

// What has the keyboard focus: a short description of the element, and
// whether it is inside the element `within` names.
export function focused(app, within = null) {
  return app.execute(
    `const e = document.activeElement;
     const root = arguments[0] ? document.querySelector(arguments[0]) : null;
     return {
       tag: e ? e.tagName.toLowerCase() : null,
       text: e ? (e.getAttribute('aria-label') || e.getAttribute('title') || e.textContent || '').trim().slice(0, 40) : '',
       testid: e?.dataset?.testid ?? null,
       folder: e?.dataset?.folder ?? null,
       inside: !!root && !!e && root.contains(e),
     };`,
    [within],
  );
}

// Gives `el` the focus as a click would, without a click's other effects.
export function focus(app, el) {
  return app.execute("arguments[0].focus();", [{ "element-6066-11e4-a52e-4f735466cecf": el }]);
}
