// The keyboard in the real window: a dialog takes the focus when it opens,
// keeps Tab inside, closes on Escape and hands the focus back to what opened
// it; "云服务设置", which only its buttons close, stays open on Escape; a case
// row takes the focus and opens its case on Enter.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { artifactPath } from "./lib/artifacts.mjs";
import { focus, focused, pressKey } from "./lib/keys.mjs";
import { clickButton, openSampleBatch, settle, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const FORM = '[data-testid="batch-form"]';
const OPENER = '.batch-bar [title="人工新建批次"]';
const SETTINGS = '[data-testid="filing-settings"]';
let app;

before(async () => {
  app = await startSignedIn();
});

after(async () => {
  await app?.close();
});

const gone = (css, what) => app.waitFor(async () => (await app.findAll(css)).length === 0, { what });

async function openForm() {
  await app.click(await app.find(OPENER));
  await app.waitForElement(FORM);
  await settle(app);
}

// Closes what a failed test left open, by the dialogs' own buttons.
async function closeLeft() {
  for (const css of [`${FORM} .onboard-close`, `${SETTINGS} .onboard-close`]) {
    const left = await app.findAll(css);
    if (left.length > 0) await app.click(left[0]);
  }
  await gone(`${FORM}, ${SETTINGS}`, "no dialog left open");
}

test("Escape closes a dialog, and the focus goes back to the button that opened it", async (t) => {
  t.after(closeLeft);
  await openForm();
  const inside = await focused(app, FORM);
  assert.equal(inside.inside, true, `the focus went into the dialog, not to ${JSON.stringify(inside)}`);
  assert.equal(inside.text, "批次名称", "the first field has it");
  await app.screenshot(artifactPath("keyboard-batch-form.png"));

  await pressKey(app, "Escape");
  await gone(FORM, "the form closed by Escape");
  const back = await focused(app);
  assert.deepEqual([back.tag, back.text], ["button", "人工新建批次"]);
});

test("Tab and Shift+Tab go round inside a dialog, never to the page behind it", async () => {
  await openForm();
  try {
    const stops = await app.execute(
      `return document.querySelectorAll(arguments[0] + ' :is(button, input, select, textarea):not([disabled])').length;`,
      [FORM],
    );
    for (const shift of [false, true]) {
      const seen = new Set();
      // Past the last control and round again.
      for (let i = 0; i < stops + 2; i++) {
        await pressKey(app, "Tab", { shift });
        const at = await focused(app, FORM);
        assert.equal(at.inside, true, `${shift ? "Shift+Tab" : "Tab"} ${i + 1} went to ${JSON.stringify(at)}`);
        seen.add(`${at.tag}:${at.text}`);
      }
      assert.ok(seen.size > 2, `the focus moved between the controls: ${[...seen]}`);
    }
  } finally {
    await closeLeft();
  }
});

test('"云服务设置" stays open on Escape and closes by its buttons', async (t) => {
  t.after(closeLeft);
  await openSampleBatch(app);
  await app.click(
    await app.waitForElement('[data-testid="filing-panel"] button[aria-label="设置：Brisklane SaaS / 网立账号"]'),
  );
  await app.waitForElement(`${SETTINGS}[aria-busy="false"]`, { timeout: 30000 });
  assert.equal((await focused(app, SETTINGS)).inside, true, "the focus went into the dialog");
  await pressKey(app, "Escape");
  await settle(app);
  assert.equal((await app.findAll(SETTINGS)).length, 1, "Escape left it open");
  await clickButton(app, "关闭", { within: `${SETTINGS} .onboard-actions` });
  await gone(SETTINGS, "the settings closed by 关闭");
  const back = await focused(app);
  assert.equal(back.text, "设置：Brisklane SaaS / 网立账号", "the focus is back on the gear");
});

test("a case row takes the focus and opens its case on Enter", async () => {
  await openSampleBatch(app);
  const row = await app.find('.case-row[data-folder="李四_HT2023002"]');
  await focus(app, row);
  assert.equal((await focused(app)).folder, "李四_HT2023002", "the row has the focus");
  await pressKey(app, "Enter");
  await waitText(app, ".tab-item.active .tab-item-title", (t) => t === "李四", "the case tab of 李四");

  // Tab goes on from a row to its check box, and Enter there opens nothing.
  await focus(app, await app.find('.case-row[data-folder="王五_HT2023003"]'));
  await pressKey(app, "Tab");
  const box = await focused(app);
  assert.deepEqual([box.tag, box.text], ["input", "勾选 王五_HT2023003"]);
  await pressKey(app, "Enter");
  await settle(app);
  assert.equal(
    await app.execute(`return document.querySelector('.tab-item.active .tab-item-title').textContent;`),
    "李四",
  );
});

// The side bar and the main area each lay out on their own; what they open
// over the window still covers all of it, above the top bar and the console.
test("dialogs opened from the side bar and the batch view cover the whole window; the tab menu opens at the pointer", async (t) => {
  const SHARED = '[data-testid="shared-files"]';
  t.after(async () => {
    if ((await app.findAll(SHARED)).length > 0) await pressKey(app, "Escape");
    await closeLeft();
  });
  // Whether the overlay is what lies under each corner of the window.
  const cornersCovered = () =>
    app.execute(`const o = document.querySelector('.onboard-overlay');
      const at = [[2, 2], [innerWidth - 3, 2], [2, innerHeight - 3], [innerWidth - 3, innerHeight - 3]];
      return at.map(([x, y]) => o !== null && document.elementFromPoint(x, y) === o);`);
  const all = [true, true, true, true];

  await openForm();
  assert.deepEqual(await cornersCovered(), all, "the batch form, opened from the side bar");
  await pressKey(app, "Escape");
  await gone(FORM, "the form closed");

  await openSampleBatch(app);
  await clickButton(app, "添加共享文件…");
  await app.waitForElement(SHARED);
  await settle(app);
  assert.deepEqual(await cornersCovered(), all, "the shared files dialog, opened from the batch view");
  await pressKey(app, "Escape");
  await gone(SHARED, "the shared files dialog closed");

  // A right click on the batch's tab: the menu's corner is at the pointer, and it is what lies there.
  const menu = await app.execute(`const tab = document.querySelector('.tab-item.active');
    const r = tab.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    tab.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }));
    return [x, y];`);
  const shown = await app.waitFor(
    () =>
      app.execute(`const m = document.querySelector('.tab-menu');
        if (!m) return null;
        const r = m.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + 10, r.top + 10);
        return [Math.round(r.left), Math.round(r.top), m.contains(hit)];`),
    { what: "the tab menu" },
  );
  assert.deepEqual(shown, [...menu, true]);
  await app.execute(`document.body.click();`);
  await gone(".tab-menu", "the menu closed by a click beside it");
});
