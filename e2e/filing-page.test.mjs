// The filing parts of the page in the real window, before any robot run: after
// the sample batch's steps every case row shows the "预检" chip without row
// actions, and the batch tab's filing panel counts the ticked cases.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { openSampleBatch, textsOf } from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-filing-page-"));
let app;

// The panel's button of that text: whether it is disabled, null when there is none.
const panelButtonDisabled = (label) =>
  app.execute(
    `return [...document.querySelectorAll('[data-testid="filing-panel"] button')]
       .find((b) => b.textContent.trim() === arguments[0])?.disabled ?? null;`,
    [label],
  );
// The panel's switch of that label: whether it is ticked.
const switchOn = (label) =>
  app.execute(
    `return [...document.querySelectorAll('[data-testid="filing-panel"] label')]
       .find((l) => l.textContent.trim() === arguments[0])?.querySelector('input')?.checked ?? null;`,
    [label],
  );

before(async () => {
  app = await startSignedIn({ dataDir: path.join(scratch, "data") });
  await runSampleSteps(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("checked cases show the 预检 chip, and the batch tab’s filing panel counts the ticked ones", async () => {
  await openSampleBatch(app);
  await app.waitFor(async () => (await textsOf(app, '[data-testid="filing-chip"]')).length === 4, {
    what: "a filing chip in every row",
  });
  assert.deepEqual(await textsOf(app, '[data-testid="filing-chip"]'), ["预检", "预检", "预检", "预检"]);
  assert.deepEqual(await textsOf(app, '[data-testid="filing-actions"]'), []);

  await app.waitForElement('[data-testid="filing-panel"]');
  assert.equal(await panelButtonDisabled("立当前案"), true);
  assert.equal(await panelButtonDisabled("立选中（0）"), true);
  assert.equal(await panelButtonDisabled("立本批次"), false);
  assert.equal(await switchOn("直接提交"), false);
  await app.waitFor(async () => (await switchOn("可视化运行")) === true, { what: "the visible-run switch on" });
  await app.click(await app.find(".case-row .case-row-check"));
  await app.waitFor(async () => (await panelButtonDisabled("立选中（1）")) === false, { what: "立选中（1） enabled" });
  assert.deepEqual(await textsOf(app, '[data-testid="filing-running-badge"]'), []);
});
