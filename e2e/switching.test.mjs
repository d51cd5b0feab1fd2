// Switching batches in the real window: a refused create shows only the
// module's reason, and a switch between two batches never shows one batch's
// cases under the other, in any frame drawn until the new list is in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { invokeOk, openBatch, openSampleBatch, reloadPage, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const SAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "resources", "sample");
const SAMPLE_BATCH = "示例批次";
const SAMPLE_FOLDERS = ["张三_HT2023001", "李四_HT2023002", "王五_HT2023003", "补充/赵六_HT2023004"];
const OTHER_BATCH = "二批次";
const OTHER_FOLDERS = ["赵七_HT2099001", "钱八_HT2099002"];

const byText = (app, css, label) =>
  app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === arguments[1]) || null;`,
        [css, label],
      ),
    { what: `"${label}" (${css})` },
  );

test("a create refused by the module shows its reason alone, and the search names Ctrl+K", async () => {
  const app = await startSignedIn();
  try {
    assert.equal(
      await app.execute('return document.querySelector("#global-search-input").placeholder;'),
      "搜索姓名 / 合同编号 / 文件夹（Ctrl+K）",
    );

    await app.click(await app.find('.batch-bar [title="人工新建批次"]'));
    await app.waitForElement('[data-testid="batch-form"]');
    await app.type(await app.find('[data-testid="batch-form"] input[aria-label="批次名称"]'), SAMPLE_BATCH);
    await app.portal.choose(
      async () => app.click((await byText(app, "button", "选台账 xlsx"))[ELEMENT]),
      path.join(SAMPLE, "台账.xlsx"),
    );
    await byText(app, "button", "台账 ✓");
    await app.portal.choose(
      async () => app.click((await byText(app, "button", "选案件目录"))[ELEMENT]),
      path.join(SAMPLE, "cases"),
    );
    await byText(app, "button", "案件目录 ✓");
    await app.click((await byText(app, "button", "创建并切换"))[ELEMENT]);
    const shown = await waitText(
      app,
      '[data-testid="batch-form"] [role="alert"]',
      (t) => t !== "",
      "the refusal in the form",
    );
    assert.equal(shown, `批次已存在：${SAMPLE_BATCH}`);
  } finally {
    await app.close();
  }
});

// Clicks `tab` and, from the next frame on, reads the case list's rows on
// every frame until they are `expected`; answers, for every frame, its rows
// and whether the list said it had no cases or that it was loading.
async function framesOfSwitch(app, tab, expected) {
  await app.execute(
    `const [tab, expected] = arguments;
     const run = (window.__switch = { frames: [], done: false });
     const rows = () => [...document.querySelectorAll('.case-list .case-row')].map((r) => ({
       folder: r.getAttribute('data-folder'),
       marks: r.querySelectorAll('.dot.ok').length,
     }));
     const frame = () => {
       const now = rows();
       const list = document.querySelector('.case-list')?.textContent ?? '';
       run.frames.push({ rows: now, noCases: list.includes('该批次暂无案件目录'), loading: list.includes('加载中…') });
       if (now.length === expected.length && now.every((r) => expected.includes(r.folder))) run.done = true;
       else requestAnimationFrame(frame);
     };
     tab.click();
     requestAnimationFrame(frame);`,
    [{ [ELEMENT]: tab }, expected],
  );
  await app.waitFor(() => app.execute("return window.__switch.done;"), {
    what: `the rows ${expected.join(", ")}`,
    timeout: 30000,
  });
  return app.execute("return window.__switch.frames;");
}

const batchTab = async (app, name) => (await byText(app, ".tab-bar .tab-item .tab-item-title", name))[ELEMENT];

test("a switch between two batches never shows the other batch's cases", async () => {
  const work = mkdtempSync(path.join(os.tmpdir(), "wrenby-switching-"));
  const cases = path.join(work, "案件");
  const sampleCases = path.join(SAMPLE, "cases");
  cpSync(path.join(sampleCases, "张三_HT2023001"), path.join(cases, OTHER_FOLDERS[0]), { recursive: true });
  cpSync(path.join(sampleCases, "李四_HT2023002"), path.join(cases, OTHER_FOLDERS[1]), { recursive: true });
  const app = await startSignedIn();
  try {
    await invokeOk(app, "create_batch", {
      name: OTHER_BATCH,
      casesDir: cases,
      taizhangPath: path.join(SAMPLE, "台账.xlsx"),
    });
    // A processed case of the sample batch: its row carries a done mark.
    const { party_id: partyId } = await invokeOk(app, "run_extract", {
      folder: SAMPLE_FOLDERS[0],
      batch: SAMPLE_BATCH,
    });
    await invokeOk(app, "run_ocr", { folder: SAMPLE_FOLDERS[0], partyId, batch: SAMPLE_BATCH });
    await reloadPage(app);

    await openSampleBatch(app);
    await app.waitFor(
      () => app.execute(`return document.querySelectorAll('.case-list .case-row .dot.ok').length > 0;`),
      {
        what: "the done mark of the processed sample case",
      },
    );
    await openBatch(app, OTHER_BATCH, 2);

    const otherRows = (frames) => frames.filter((f) => f.rows.some((r) => OTHER_FOLDERS.includes(r.folder)));
    const sampleRows = (frames) =>
      frames.filter((f) => f.rows.some((r) => SAMPLE_FOLDERS.includes(r.folder) || r.marks > 0));
    // Until its cases are listed, a batch's list says it loads, never that it has none.
    const saidEmpty = (frames) => frames.filter((f) => f.noCases || (f.rows.length === 0 && !f.loading));
    for (let round = 0; round < 2; round++) {
      const toSample = await framesOfSwitch(app, await batchTab(app, SAMPLE_BATCH), SAMPLE_FOLDERS);
      assert.deepEqual(
        otherRows(toSample),
        [],
        `the other batch's rows in a frame after the switch to ${SAMPLE_BATCH}`,
      );
      assert.deepEqual(saidEmpty(toSample), [], `an empty list without 加载中… after the switch to ${SAMPLE_BATCH}`);
      const toOther = await framesOfSwitch(app, await batchTab(app, OTHER_BATCH), OTHER_FOLDERS);
      assert.deepEqual(
        sampleRows(toOther),
        [],
        `the sample batch's rows or marks in a frame after the switch to ${OTHER_BATCH}`,
      );
      assert.deepEqual(saidEmpty(toOther), [], `an empty list without 加载中… after the switch to ${OTHER_BATCH}`);
    }
  } finally {
    await app.close();
    rmSync(work, { recursive: true, force: true });
  }
});
