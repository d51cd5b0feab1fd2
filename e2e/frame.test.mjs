// The main window's frame with the sample batch: the overview card, opening
// the batch, its cases in the sidebar, ticking cases, an alias, and case tabs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifactPath } from "./lib/artifacts.mjs";
import { openSampleBatch, settle, textOf, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const FOLDERS = ["张三_HT2023001", "李四_HT2023002", "王五_HT2023003", "补充/赵六_HT2023004"];

async function sampleCard(app) {
  return app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll('[data-testid="overview-card"]')].find((c) => c.textContent.includes(arguments[0])) || null;`,
        [BATCH],
      ),
    { what: "the card of the sample batch" },
  );
}

const rowSelector = (folder) => `.case-row[data-folder="${folder}"]`;

async function clickRowPart(app, folder, part) {
  await app.click(await app.find(`${rowSelector(folder)} ${part}`));
  await settle(app);
}

const checkedBoxes = (app) =>
  app.execute(`return [...document.querySelectorAll('.case-row-check')].map((c) => c.checked);`);

const tabTitles = (app) =>
  app.execute(
    `return [...document.querySelectorAll('.tab-item')].map((t) => t.querySelector('.tab-item-title').textContent);`,
  );

const activeTab = (app) => textOf(app, ".tab-item.active .tab-item-title");

test("the frame opens the sample batch from the overview and its cases from the sidebar", async () => {
  const app = await startSignedIn();
  try {
    // The overview: the sample batch's card with its count line.
    const card = await sampleCard(app);
    const count = await app.waitFor(
      async () => {
        const t = await app.execute(`return arguments[0].querySelector('.overview-card-count').textContent;`, [card]);
        return /^\d+ 个案件$/.test(t) ? t : null;
      },
      { what: "the count line of the sample card" },
    );
    assert.match(count, /^\d+ 个案件$/);
    assert.equal(await textOf(app, '[data-testid="topbar-crumb"]'), "全局配置");

    // "打开" opens the batch tab; the sidebar lists its four cases.
    await openSampleBatch(app);
    assert.equal(await activeTab(app), BATCH);
    assert.equal(await textOf(app, '[data-testid="topbar-crumb"]'), BATCH);
    const folders = await app.execute(
      `return [...document.querySelectorAll('.case-row')].map((r) => r.dataset.folder);`,
    );
    assert.deepEqual(
      folders,
      [...FOLDERS].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))),
    );

    // Ticking two rows counts them; the header box ticks every visible row, and again unticks them.
    await clickRowPart(app, FOLDERS[0], ".case-row-check");
    await clickRowPart(app, FOLDERS[2], ".case-row-check");
    assert.equal(await textOf(app, ".case-list-checked"), "✓2");
    assert.deepEqual((await tabTitles(app)).length, 2, "ticking opens no case");
    await app.click(await app.find(".case-list-all"));
    await settle(app);
    assert.deepEqual(await checkedBoxes(app), [true, true, true, true]);
    assert.equal(await textOf(app, ".case-list-checked"), "✓4");
    await app.click(await app.find(".case-list-all"));
    await settle(app);
    assert.deepEqual(await checkedBoxes(app), [false, false, false, false]);

    // An alias saved meanwhile shows as the row's label when the batch is opened again.
    const saved = await app.invoke("caselist_save_alias", {
      batch: BATCH,
      folder: "李四_HT2023002",
      label: "李四（重点）",
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(saved.value.aliases["李四_HT2023002"], "李四（重点）");
    await app.click(await app.find(".sidebar-nav-item"));
    await waitText(app, ".case-list-title", (t) => t === "案件（0）", "the sidebar without a batch");
    await openSampleBatch(app);
    const label = await app.waitFor(
      async () => {
        const l = await app.execute(
          `const e = document.querySelector(arguments[0]); return e && e.textContent === '李四（重点）' ? { text: e.textContent, title: e.title } : null;`,
          [`${rowSelector("李四_HT2023002")} .case-row-label`],
        );
        return l;
      },
      { what: "the alias as the label" },
    );
    assert.deepEqual(label, { text: "李四（重点）", title: "原名：李四_HT2023002" });

    // Two case tabs; the first made active and closed hands over to its right neighbour.
    await clickRowPart(app, "张三_HT2023001", ".case-row-label");
    await clickRowPart(app, "李四_HT2023002", ".case-row-label");
    assert.deepEqual(await tabTitles(app), ["总览", BATCH, "张三", "李四"]);
    assert.equal(await activeTab(app), "李四");
    const tabs = await app.findAll(".tab-item");
    await app.click(tabs[2]);
    await settle(app);
    assert.equal(await activeTab(app), "张三");
    assert.equal(await textOf(app, '[data-testid="topbar-crumb"]'), `${BATCH}›张三_HT2023001`);
    await app.click(await app.find(".tab-item.active .tab-item-close"));
    await settle(app);
    assert.deepEqual(await tabTitles(app), ["总览", BATCH, "李四"]);
    assert.equal(await activeTab(app), "李四");
    await app.screenshot(artifactPath("frame-batch-selected.png"));
    assert.equal(await textOf(app, '[data-testid="topbar-crumb"]'), `${BATCH}›李四_HT2023002`);
    assert.equal(
      await app.execute(`return document.querySelector(arguments[0]).classList.contains('selected');`, [
        rowSelector("李四_HT2023002"),
      ]),
      true,
      "the open case is marked in the list",
    );

    await app.screenshot(artifactPath("frame-batch-selected.png"));
  } finally {
    await app.close();
  }
});
