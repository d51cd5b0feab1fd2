// Small readers and clicks on the page by CSS selector and by visible text,
// for tests that follow the page as a user does.
import assert from "node:assert/strict";
import { untilStill } from "./still.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Two frames: the page has drawn what the last reply changed.
export const settle = (app) => app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));");

export function textOf(app, css) {
  return app.execute(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, [css]);
}

export function textsOf(app, css) {
  return app.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`, [css]);
}

export async function waitText(app, css, predicate, what, opts = {}) {
  let seen = null; // the last text shown, for the message when none will do
  try {
    return await app.waitFor(
      async () => {
        const t = await textOf(app, css);
        seen = t;
        return t !== null && predicate(t) ? t : null;
      },
      { what, ...opts },
    );
  } catch (e) {
    throw new Error(`${e.message}; ${css} showed: ${JSON.stringify(seen)}`);
  }
}

// The button whose text is exactly `label` (or matches it), or null.
export async function buttonNamed(app, label, within = "body") {
  const found = await app.execute(
    `const [css, label, isRe] = arguments;
     const match = (t) => (isRe ? new RegExp(label).test(t) : t === label);
     const root = document.querySelector(css);
     return root ? [...root.querySelectorAll('button')].find((b) => match(b.textContent.trim())) || null : null;`,
    [within, label instanceof RegExp ? label.source : label, label instanceof RegExp],
  );
  return found ? found[ELEMENT] : null;
}

// Waits until the button is there and enabled, then clicks it; answers its text.
export async function clickButton(app, label, { within = "body", timeout = 15000 } = {}) {
  const el = await app.waitFor(
    async () => {
      const b = await buttonNamed(app, label, within);
      if (!b) return null;
      const enabled = await app.cmd("GET", `/element/${b}/enabled`);
      return enabled ? b : null;
    },
    { what: `the button ${label}`, timeout },
  );
  const text = await app.text(el);
  await app.click(el);
  await settle(app);
  return text;
}

// The console drawer's message texts, oldest first, once the list is drawn
// whole (a long list that fills an empty console comes a frame at a time).
export async function consoleLines(app) {
  await app.waitFor(
    () =>
      app.execute(
        `return document.querySelector('[data-testid="console-list"]')?.getAttribute("aria-busy") !== "true";`,
      ),
    { what: "the console list drawn whole" },
  );
  return textsOf(app, ".console-drawer .chat-message .chat-content");
}

export function waitConsoleLine(app, predicate, what, opts = {}) {
  return app.waitFor(async () => (await consoleLines(app)).find(predicate) ?? null, { what, ...opts });
}

// A button of a batch's overview card, once the card shows its progress (the
// lines that come with it move the buttons down) and the button stands still.
export async function overviewCardButton(app, batch, label) {
  const found = await untilStill(
    () =>
      app.execute(
        `const [batch, label] = arguments;
       const card = [...document.querySelectorAll('[data-testid="overview-card"]')]
         .find((c) => c.querySelector('.overview-card-name')?.textContent === batch && c.querySelector('.overview-steps'));
       const button = card && [...card.querySelectorAll('.overview-card-actions button')].find((b) => b.textContent.trim() === label);
       if (!button) return null;
       const r = button.getBoundingClientRect();
       return { button, at: [r.x, r.y, r.width, r.height] };`,
        [batch, label],
      ),
    { what: `the button ${label} of the card of ${batch}` },
  );
  return found.button[ELEMENT];
}

// The view `css` names, once it has stopped moving: its parts (lists,
// conversations, a table) load on their own and push what is below them
// down. Its height, its text and each conversation's height stand still.
export function viewStill(app, css) {
  return untilStill(
    () =>
      app.execute(
        `const v = document.querySelector(arguments[0]);
         return v ? [v.scrollHeight, v.textContent.length, [...v.querySelectorAll('.ea-chat-body')].map((b) => b.scrollHeight)] : null;`,
        [css],
      ),
    { what: css, interval: 150 },
  );
}

// A call through the page's bridge that must succeed; answers its value.
export async function invokeOk(app, cmd, args) {
  const r = await app.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
  return r.value;
}

// From now on, keeps the replies the page gets to its own calls of `cmd`,
// read from the bridge's events; answers a reader of them. With it a test
// knows the page has had an answer that changes nothing it shows (a
// cancelled dialog). Listeners added here run before the bridge's own, which
// it adds per call.
export async function watchReplies(app, cmd) {
  const key = `__replies:${cmd}:${Math.random()}`;
  await app.execute(
    `const [key, cmd] = arguments;
     const ids = new Set();
     const replies = (window[key] = []);
     document.addEventListener('wrenby:invoke', (e) => {
       const call = JSON.parse(e.detail);
       if (call.cmd === cmd) ids.add(call.id);
     });
     document.addEventListener('wrenby:reply', (e) => {
       const reply = JSON.parse(e.detail);
       if (ids.has(reply.id)) replies.push(reply);
     });`,
    [key, cmd],
  );
  return () => app.execute("return window[arguments[0]];", [key]);
}

// Starts the page again (as after a change it read before it was made) and
// waits for the new document: the old one may still answer for a moment.
export async function reloadPage(app) {
  await app.execute("window.__beforeReload = true;");
  await app.cmd("POST", "/refresh", {});
  await app.waitFor(
    () => app.execute(`return !window.__beforeReload && !!document.querySelector('[data-testid="main-view"]');`),
    { what: "the page started again" },
  );
}

export const SAMPLE_BATCH = "示例批次";

// Goes to the overview and opens a batch of `count` cases from its card;
// resolves once its tab is the one shown, the sidebar lists its cases and the
// batch view has settled.
export async function openBatch(app, batch, count) {
  await app.click(await app.find(".sidebar-nav-item"));
  await app.click(await overviewCardButton(app, batch, "打开"));
  await waitText(app, '[data-testid="topbar-crumb"]', (t) => t === batch, `the tab of ${batch}`);
  await waitText(app, ".case-list-title", (t) => t === `案件（${count}）`, `the cases of ${batch}`);
  await waitBatchViewSettled(app);
}

// Opens the sample batch from its card; resolves once the case list shows
// its four cases and the batch view has settled.
export function openSampleBatch(app) {
  return openBatch(app, SAMPLE_BATCH, 4);
}

// A batch tab's progress figures arrive after the tab is shown and push the
// filing panel down: a click aimed before they land can hit what moved in
// under the pointer. Wait for them before clicking in the tab.
export async function waitBatchViewSettled(app) {
  await app.waitForElement('[data-testid="batch-view"] [data-testid="progress-matrix"]');
}

// Opens a case of the open batch from its row in the sidebar; resolves once
// its tab is the active one and shows the case's workspace.
export async function openCaseTab(app, folder, title) {
  await app.click(await app.find(`.case-row[data-folder="${folder}"] .case-row-label`));
  await waitText(app, ".tab-item.active .tab-item-title", (t) => t === title, `the case tab ${title}`);
  await app.waitForElement('[data-testid="case-workspace"]');
}
