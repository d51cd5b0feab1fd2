// The app's file dialogs as the page shows and reads them: answered through
// the test portal (one file, several files, a folder, a cancel), and GTK's
// own chooser, shown without the portal, cancelled from the keyboard.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  buttonNamed,
  clickButton,
  overviewCardButton,
  settle,
  textOf,
  textsOf,
  waitText,
  watchReplies,
} from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";
import { keyTo, windowsNamed } from "./lib/x11.mjs";

const SAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "resources", "sample");
const BATCH = "示例批次";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-dialogs-"));
let app;

before(async () => {
  app = await startSignedIn({ dataDir: path.join(scratch, "data") });
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

// A click that shows a file dialog.
const press = (page, label, within) => async () =>
  page.click(await page.waitFor(() => buttonNamed(page, label, within), { what: `the button ${label}` }));

// Waits until the page has had the one answer of its dialog call, and has
// drawn what that changed.
async function answered(page, replies) {
  const [reply] = await page.waitFor(async () => ((await replies()).length === 1 ? replies() : null), {
    what: "the answer of the dialog in the page",
  });
  await settle(page);
  return reply;
}

// Every file under `dir` with its size and change time: what a cancelled
// dialog must leave as it was.
function tree(dir) {
  const out = {};
  for (const name of readdirSync(dir, { recursive: true })) {
    const st = statSync(path.join(dir, name), { throwIfNoEntry: false });
    if (st) out[name] = `${st.size}:${st.mtimeMs}`;
  }
  return out;
}

async function openBatchForm() {
  await app.click(await app.find('.batch-bar [title="人工新建批次"]'));
  await app.waitForElement('[data-testid="batch-form"]');
}

async function closeBatchForm() {
  await app.click(await app.find('[data-testid="batch-form"] .onboard-close'));
  await app.waitFor(async () => (await app.findAll('[data-testid="batch-form"]')).length === 0, {
    what: "the form to close",
  });
}

test("an open of one file and of a folder: the batch form shows both paths", async () => {
  const ledger = path.join(scratch, "一份台账.xlsx");
  const cases = path.join(scratch, "案件目录");
  cpSync(path.join(SAMPLE, "台账.xlsx"), ledger);
  mkdirSync(cases);
  await openBatchForm();
  try {
    const file = await app.portal.choose(press(app, "选台账 xlsx", '[data-testid="batch-form"]'), ledger);
    assert.equal(file.method, "OpenFile");
    assert.deepEqual(
      [file.options.multiple, file.options.directory, file.options.filters],
      [false, false, [["Excel", [[0, "*.xlsx"]]]]],
    );
    await waitText(app, '[data-testid="batch-form"]', (t) => t.includes("台账 ✓"), "the ledger chosen");

    const folder = await app.portal.choose(press(app, "选案件目录", '[data-testid="batch-form"]'), cases);
    assert.equal(folder.method, "OpenFile");
    assert.deepEqual([folder.options.multiple, folder.options.directory], [false, true]);
    await waitText(app, '[data-testid="batch-form"]', (t) => t.includes("案件目录 ✓"), "the folder chosen");
    assert.deepEqual(await textsOf(app, ".batch-form-path"), [ledger, cases]);
  } finally {
    await closeBatchForm();
  }
});

test("an open of several files answers every chosen path", async () => {
  const files = ["甲.png", "乙 两字.jpg"].map((n) => path.join(scratch, n));
  for (const f of files) writeFileSync(f, "x");
  const options = { multiple: true, title: "选择图片", filters: [{ name: "图片", extensions: ["png", "jpg"] }] };
  let reply;
  const call = await app.portal.choose(async () => {
    reply = app.invoke("plugin:dialog|open", { options });
  }, files);
  assert.equal(call.title, "选择图片");
  assert.deepEqual(
    [call.options.multiple, call.options.filters],
    [
      true,
      [
        [
          "图片",
          [
            [0, "*.png"],
            [0, "*.jpg"],
          ],
        ],
      ],
    ],
  );
  const { ok, value } = await reply;
  assert.equal(ok, true);
  assert.deepEqual([...value].sort(), [...files].sort());
});

test("a cancelled open leaves the form as it was", async () => {
  // The create form keeps what was chosen while it is closed: whatever it
  // shows now is what it must show after the cancel.
  const shown = () => textOf(app, '[data-testid="batch-form"]');
  await openBatchForm();
  try {
    const before = await shown();
    const replies = await watchReplies(app, "plugin:dialog|open");
    const call = await app.portal.cancel(press(app, /^(选台账 xlsx|台账 ✓)$/, '[data-testid="batch-form"]'));
    assert.equal(call.answer.response, 1);
    assert.deepEqual((await answered(app, replies)).value, null);
    assert.equal(await shown(), before);
  } finally {
    await closeBatchForm();
  }
});

// The export dialog of the sample batch, from its overview card.
async function openExport(page) {
  await page.click(await page.find(".sidebar-nav-item"));
  await page.click(await overviewCardButton(page, BATCH, "导出"));
  await waitText(page, '[data-testid="export-dialog"] h3', (t) => t === `导出批次「${BATCH}」`, "the export dialog");
}

test("a cancelled save shows nothing and writes nothing", async () => {
  await openExport(app);
  const before = tree(app.dataDir);
  const replies = await watchReplies(app, "plugin:dialog|save");
  const call = await app.portal.cancel(press(app, "打包另存为…", '[data-testid="export-dialog"]'));
  assert.equal(call.method, "SaveFile");
  assert.equal(call.options.current_name, `${BATCH}.zip`);
  assert.deepEqual((await answered(app, replies)).value, null);
  assert.equal(await textOf(app, '[data-testid="export-dialog"] [class^="export-status"]'), null);
  assert.ok(await buttonNamed(app, "打包另存为…", '[data-testid="export-dialog"]'), "no export started");
  assert.deepEqual(tree(app.dataDir), before);
  await clickButton(app, "×", { within: '[data-testid="export-dialog"]' });
});

test("GTK's own folder chooser, cancelled with Escape, leaves everything as it was", async () => {
  const own = await startSignedIn({ portal: false });
  try {
    await openExport(own);
    const before = tree(own.dataDir);
    const replies = await watchReplies(own, "plugin:dialog|open");
    await press(own, "选择目录并导出…", '[data-testid="export-dialog"]')();
    const [chooser] = await own.waitFor(
      () => {
        const found = windowsNamed("选择三表保存目录");
        return found.length === 1 ? found : null;
      },
      { what: "GTK's folder chooser" },
    );
    await keyTo(chooser, "Escape");
    await own.waitFor(() => windowsNamed("选择三表保存目录").length === 0, { what: "the chooser to close" });
    assert.deepEqual((await answered(own, replies)).value, null);
    assert.equal(await textOf(own, '[data-testid="export-dialog"] [class^="export-status"]'), null);
    assert.ok(await buttonNamed(own, "选择目录并导出…", '[data-testid="export-dialog"]'), "no export started");
    assert.deepEqual(tree(own.dataDir), before);
  } finally {
    await own.close();
  }
});
