// A batch of a real portfolio's size run whole from the window: 300 generated
// cases from "一键跑全部" to the end. While the run goes on its progress
// line counts on, the matrix moves and the console shows the run's lines; at the end the
// matrix and the overview card count every case. No times are asserted
// (bench/run_batch.mjs measures them).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import { writeAssetPackage } from "./lib/files.mjs";
import {
  clickButton,
  consoleLines,
  invokeOk,
  openBatch,
  reloadPage,
  textOf,
  textsOf,
  waitConsoleLine,
} from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const CASES = 300;
const BATCH = "规模批次";
const SURNAMES = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-scale-"));
let app;

// An asset package of `n` debtor folders (a contract and an ID scan each)
// and a CSV ledger with one row per folder; answers [cases folder, ledger].
const writePackage = (root, n) =>
  writeAssetPackage(root, n, (i) => SURNAMES[i % SURNAMES.length] + "某" + "甲乙丙丁戊己庚辛"[i % 8], {
    "扫描件_借款合同_001.png": "png",
    "扫描件_身份证_001.png": "png",
  }).slice(0, 2);

const ratios = () => textsOf(app, ".batch-progress-cell .batch-progress-ratio");
const ALL_DONE = Array(6).fill(`${CASES}/${CASES}`).join(" ");
const runRunning = async () => (await textsOf(app, '[data-testid="run-controls"] button')).includes("一键跑全部运行中");

before(async () => {
  // Slow enough steps that the run is watched while it goes on.
  app = await startSignedIn({ env: { STANDIN_DELAY_MS: "10" } });
  const [casesDir, taizhangPath] = writePackage(scratch, CASES);
  await invokeOk(app, "create_batch", { name: BATCH, casesDir, taizhangPath });
  // The page read the batch list before the batch was made: start it again.
  await reloadPage(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("a 300-case batch run whole from the window: its progress moves, the console follows, every case counted", async () => {
  await openBatch(app, BATCH, CASES);

  await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
  await waitConsoleLine(app, (l) => l === `批量处理：${BATCH}`, "the start line");

  // The run's progress moves on while it goes: two different counts.
  const progressCount = async () => {
    const m = /^批量处理中：(\d+) \/ 300 — /.exec((await textOf(app, ".pipeline-progress")) ?? "");
    return m ? Number(m[1]) : null;
  };
  const first = await app.waitFor(progressCount, { what: "the progress line of the run", timeout: 60000 });
  const later = await app.waitFor(
    async () => {
      const n = await progressCount();
      return n !== null && n > first ? n : null;
    },
    { what: "the progress moving on", timeout: 60000 },
  );
  assert.ok(later > first);
  const before = await ratios();
  // The matrix follows the run's dashboard: it moves before the run ends.
  await app.waitFor(
    async () => {
      const now = (await ratios()).join(" ");
      return now !== before.join(" ") && now !== ALL_DONE && (await runRunning());
    },
    { what: "the matrix moving during the run", timeout: 60000 },
  );
  // The console shows the run's own lines meanwhile.
  await waitConsoleLine(app, (l) => l.startsWith("CASE_DONE "), "a finished case in the console");
  await waitConsoleLine(
    app,
    (l) => l.startsWith("[run] ") && l.includes("-m pipeline"),
    "the run line of the pipeline",
  );
  assert.ok(await runRunning(), "the run was still going on while it was watched");
  assert.ok(!(await consoleLines(app)).includes("批量处理完成"), "the run ended before it was watched");
  await app.screenshot(artifactPath("scale-running.png"));

  await waitConsoleLine(app, (l) => l === "批量处理完成", "the run to end", { timeout: 300000 });
  await app.waitFor(async () => (await ratios()).join(" ") === ALL_DONE, {
    what: "the matrix counting every case",
  });
  assert.notEqual(before.join(" "), ALL_DONE, "the matrix counted every case before the run ended");

  await app.click(await app.find(".sidebar-nav-item"));
  const chips = await app.waitFor(
    async () => {
      const t = await app.execute(
        `const card = [...document.querySelectorAll('[data-testid="overview-card"]')]
         .find((c) => c.querySelector('.overview-card-name')?.textContent === arguments[0]);
       return card ? [...card.querySelectorAll('.overview-step')].map((s) => s.textContent) : null;`,
        [BATCH],
      );
      return t && t.length === 6 && t.every((s) => s.endsWith(" 300/300")) ? t : null;
    },
    { what: "the card of the batch counting every case" },
  );
  assert.deepEqual(chips, [
    "提取 300/300",
    "拆分 300/300",
    "管辖 300/300",
    "起诉状 300/300",
    "证据 300/300",
    "质检 300/300",
  ]);
  const lastRun = await app.execute(
    `const card = [...document.querySelectorAll('[data-testid="overview-card"]')]
       .find((c) => c.querySelector('.overview-card-name')?.textContent === arguments[0]);
     return card?.querySelector('.overview-card-run')?.textContent ?? null;`,
    [BATCH],
  );
  assert.match(lastRun, /^上次 \d\d-\d\d \d\d:\d\d\u3000完成 300\/300/);
  await app.screenshot(artifactPath("scale-done.png"));
});
