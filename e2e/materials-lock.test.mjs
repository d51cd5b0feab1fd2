// The materials view against a whole-batch run of the sample batch: while the
// run goes, the upload flags of the rows and of the bulk bar are locked with
// the batch controls' reason and unlocked at its end; and a file the user
// keeps local stays so through a rerun of the whole batch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import {
  clickButton,
  openCaseTab,
  openSampleBatch,
  viewStill,
  waitBatchViewSettled,
  waitConsoleLine,
  waitText,
  watchReplies,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const VIEW = '[data-testid="material-adjust"]';
const FLOW = `${VIEW} tr.ea-row[data-file="还款流水.txt"]`;
const LOCK_TIP = "批处理运行中禁用防写冲突";
// The titles the flag buttons have outside a run, by their text.
const ROW_TITLES = {
  不上传: "标记不上传：仅本地留存做资料管理，不进网立上传清单与证据目录（自动重生证据目录）",
  恢复上传: "恢复上传：重新纳入网立上传清单与证据目录",
};
const BULK_TITLES = {
  标记不上传: "把所选项标记为不上传（仅本地留存，不进网立上传清单与证据目录）",
  恢复上传: "撤销所选项的不上传标记（恢复上传）",
};

// A scratch folder and the app signed in with the sample batch's steps run
// and the batch open; `hold` names the file that, while it exists, keeps a
// pipeline run waiting after each case.
async function startWithSample() {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-materials-lock-"));
  const hold = path.join(scratch, "hold");
  const app = await startSignedIn({ env: { STANDIN_PIPELINE_HOLD: hold } });
  await runSampleSteps(app);
  await openSampleBatch(app);
  return {
    app,
    hold,
    async close() {
      rmSync(hold, { force: true });
      await app.close();
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

async function showMaterials(app) {
  await openCaseTab(app, "李四_HT2023002", "李四");
  await clickButton(app, "案件材料", { within: ".case-view-nav" });
  await app.waitForElement(`${VIEW} .ea-chat-wrap[data-ready="true"]`);
  await app.waitForElement(FLOW);
  await viewStill(app, VIEW);
}

async function runWholeBatch(app) {
  await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
  await waitBatchViewSettled(app);
  await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
  await waitConsoleLine(app, (l) => l === `批量处理：${BATCH}`, "the run's start line");
}

// Every flag button of the view (each row's, then the bulk bar's) with its
// text, whether it is enabled and its title.
const flagButtons = (app) =>
  app.execute(
    `const view = document.querySelector(arguments[0]);
     const rows = [...view.querySelectorAll('tr.ea-row')].map((r) => ['row', r.lastElementChild.querySelector('button')]);
     const bulk = [...view.querySelectorAll('.doc-adjust-bulk button')]
       .filter((b) => ['标记不上传', '恢复上传'].includes(b.textContent.trim()))
       .map((b) => ['bulk', b]);
     return [...rows, ...bulk].map(([where, b]) => ({ where, text: b.textContent.trim(), enabled: !b.disabled, title: b.title }));`,
    [VIEW],
  );

const ownTitle = ({ where, text }) => (where === "row" ? ROW_TITLES : BULK_TITLES)[text];

test("during a whole-batch run the materials view's upload flags are locked with the run's reason, and free again at its end", async () => {
  const s = await startWithSample();
  const { app } = s;
  try {
    // From here the run waits after its first case for as long as the checks take.
    writeFileSync(s.hold, "");
    await runWholeBatch(app);
    await waitConsoleLine(app, (l) => l.startsWith("CASE_DONE "), "the first case done");

    await showMaterials(app);
    await app.click(await app.find(`${FLOW} input[type="checkbox"]`));
    await waitText(app, `${VIEW} .doc-adjust-bulk`, (t) => t.startsWith("已选 1 项"), "the bulk bar");
    const during = await flagButtons(app);
    const shown = JSON.stringify(during);
    assert.ok(during.filter((b) => b.where === "row").length >= 2, shown);
    assert.deepEqual(
      during.filter((b) => b.where === "bulk").map((b) => b.text),
      ["标记不上传", "恢复上传"],
      shown,
    );
    assert.deepEqual(
      during,
      during.map((b) => ({ ...b, enabled: false, title: LOCK_TIP })),
    );
    await app.screenshot(artifactPath("materials-lock-during-run.png"));

    rmSync(s.hold);
    await waitConsoleLine(app, (l) => l === "批量处理完成", "the run's end", { timeout: 60000 });
    const after = await app.waitFor(
      async () => {
        const buttons = await flagButtons(app);
        return buttons.length === during.length && buttons.every((b) => b.enabled) ? buttons : null;
      },
      { what: "the flag buttons enabled again" },
    );
    assert.deepEqual(
      after.map(({ where, text, title }) => ({ where, text, title })),
      after.map((b) => ({ where: b.where, text: b.text, title: ownTitle(b) })),
    );
  } finally {
    await s.close();
  }
});

// Needs the split step to keep the marks of files it writes again.
test('a file of 李四 marked "不上传" still reads "恢复上传" after a whole-batch run', async () => {
  const s = await startWithSample();
  const { app } = s;
  try {
    await showMaterials(app);
    await clickButton(app, "不上传", { within: FLOW });
    await waitText(app, `${FLOW} .badge-noupload`, (t) => t === "不上传", "the 不上传 badge");

    await runWholeBatch(app);
    await waitConsoleLine(app, (l) => l === "批量处理完成", "the run's end", { timeout: 60000 });

    // What the view shows is read afresh after the run, not kept from before it.
    await showMaterials(app);
    const previews = await watchReplies(app, "preview_adjust");
    await clickButton(app, "刷新预览", { within: VIEW });
    await app.waitFor(async () => (await previews()).length > 0, { what: "the preview read again" });
    await app.waitForElement(FLOW);
    await viewStill(app, VIEW);
    assert.equal((await previews())[0].ok, true, JSON.stringify(await previews()));
    const row = await app.execute(
      `const r = document.querySelector(arguments[0]);
       return { button: r.lastElementChild.textContent.trim(), badge: !!r.querySelector('.badge-noupload') };`,
      [FLOW],
    );
    assert.deepEqual(row, { button: "恢复上传", badge: true });
  } finally {
    await s.close();
  }
});
