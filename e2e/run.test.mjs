// Processing the sample batch from the window: one case step by step from its
// pipeline view, then the whole batch with pause, continue and stop, the
// resume the run record offers, and a rerun of the one case that fails.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import { processesOf } from "./lib/app.mjs";
import {
  buttonNamed,
  clickButton,
  consoleLines,
  openSampleBatch,
  settle,
  textOf,
  textsOf,
  waitConsoleLine,
  waitBatchViewSettled,
  waitText,
} from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const CASE = "张三_HT2023001";
const FAILING = "王五_HT2023003";
const STEPS = [
  ["extract", "1. 提取", "atoms.extract"],
  ["ocr", "2. 拆分", "atoms.ocr"],
  ["jurisdiction", "3. 管辖", "atoms.jurisdiction"],
  ["complaint", "4. 起诉状", "atoms.complaint"],
  ["evidence_dir", "5. 证据目录", "atoms.evidence_dir"],
  ["checks", "6. 质检", "atoms.checks"],
];

const stepButton = (key) => `.case-step[data-step="${key}"]`;
const isDone = (app, key) =>
  app.execute(`return !!document.querySelector(arguments[0] + ' .badge-ok');`, [stepButton(key)]);
const runControls = (app) => textsOf(app, '[data-testid="run-controls"] button');
const ratios = (app) => textsOf(app, ".batch-progress-cell .batch-progress-ratio");

test("a case step by step, then the whole batch with pause, continue, stop, resume and the failed case", async () => {
  // While this file exists the pipeline waits after each case: the stop must
  // meet a run that still goes on, however long the clicks take.
  const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-run-"));
  const hold = path.join(scratch, "hold");
  const app = await startSignedIn({
    env: {
      STANDIN_DELAY_MS: "300",
      STANDIN_FAIL_FOLDERS: `${FAILING}@complaint`,
      STANDIN_PIPELINE_HOLD: hold,
    },
  });
  try {
    await openSampleBatch(app);

    // ---- one case, step by step ------------------------------------------------
    await app.click(await app.find(`.case-row[data-folder="${CASE}"] .case-row-label`));
    await app.waitForElement('[data-testid="case-pipeline"]');
    assert.equal(await isDone(app, "extract"), false);
    for (const [key, label, module] of STEPS) {
      const button = await app.find(stepButton(key));
      assert.equal(await app.text(button), label);
      await app.click(button);
      await app.waitFor(() => isDone(app, key), { what: `the done mark of ${label}`, timeout: 20000 });
      await waitConsoleLine(
        app,
        (l) => l.startsWith("[run] ") && l.includes(`-m ${module} `),
        `the run line of ${module}`,
      );
      await waitConsoleLine(app, (l) => l.startsWith(`[${key}] `), `the step's own line of ${key}`);
      // The step has ended: nothing holds the buttons any more.
      await app.waitFor(async () => !(await textOf(app, ".console-drawer .badge-running")), {
        what: "the step to end",
      });
    }
    assert.match(await textOf(app, ".pipeline-meta"), new RegExp(`^文件夹：${CASE}\u3000案件识别码：P[0-9A-F]{12}$`));
    await app.screenshot(artifactPath("run-case-workspace.png"));

    // ---- the whole batch: run, pause, continue, stop --------------------------
    await app.click(await app.find('.tab-item[title="示例批次"]'));
    await waitBatchViewSettled(app);
    const before = (await consoleLines(app)).length;
    await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
    await waitConsoleLine(app, (l) => l === `批量处理：${BATCH}`, "the start line");
    await waitText(app, ".pipeline-progress", (t) => t.startsWith("批量处理中："), "the progress line");
    await waitConsoleLine(app, (l) => l.startsWith("[run] ") && l.includes("-m pipeline"), "the pipeline run line");

    await clickButton(app, "暂停");
    await waitConsoleLine(app, (l) => l === "已暂停", "the pipeline reporting PAUSED");
    assert.deepEqual(await runControls(app), ["一键跑全部运行中", "回填盖章扫描件…", "添加共享文件…", "继续", "停止"]);
    const sharing = await buttonNamed(app, "添加共享文件…", '[data-testid="run-controls"]');
    assert.equal(await app.cmd("GET", `/element/${sharing}/enabled`), false, "no shared files during a run");
    const backfill = await buttonNamed(app, "回填盖章扫描件…", '[data-testid="run-controls"]');
    assert.equal(await app.cmd("GET", `/element/${backfill}/enabled`), false, "no backfill during a run");
    assert.match(await textOf(app, ".pipeline-progress.paused"), /^已暂停：\d \/ 4 — .+（.+）$/);
    await app.screenshot(artifactPath("run-batch-paused.png"));

    // From here the run waits after the case it is in.
    writeFileSync(hold, "");
    await clickButton(app, "继续");
    await waitConsoleLine(app, (l) => l === "继续运行", "the pipeline reporting RESUMED");
    assert.deepEqual(await runControls(app), ["一键跑全部运行中", "回填盖章扫描件…", "添加共享文件…", "暂停", "停止"]);
    await waitConsoleLine(app, (l) => l.startsWith("CASE_DONE "), "a case finished while the run goes on");
    assert.deepEqual(
      await runControls(app),
      ["一键跑全部运行中", "回填盖章扫描件…", "添加共享文件…", "暂停", "停止"],
      "the run still goes on",
    );
    await app.screenshot(artifactPath("run-batch-running.png"));

    await clickButton(app, "停止");
    await waitConsoleLine(app, (l) => l === "批量处理已停止", "the stopped run", { timeout: 20000 });
    assert.deepEqual(processesOf(app.dataDir, "pipeline"), [], "no pipeline child is left");
    rmSync(hold);
    await waitConsoleLine(
      app,
      (l) => /^上次批处理被中断（完成 \d\/4），可点「一键继续」续跑未完成案件$/.test(l),
      "the interrupted-run hint",
    );
    const lines = (await consoleLines(app)).slice(before);
    assert.ok(lines.indexOf("批量处理已停止") < lines.findIndex((l) => l.startsWith("上次批处理被中断")));

    // ---- resume from the run record --------------------------------------------
    const resume = await app.waitFor(async () => (await runControls(app)).find((t) => t.startsWith("一键继续（余 ")), {
      what: "the resume button",
    });
    const remaining = Number(/（余 (\d+)）/.exec(resume)[1]);
    assert.ok(remaining >= 1 && remaining <= 4, resume);
    assert.match(
      await textOf(app, ".run-record-title"),
      /^上次运行\u3000\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\u3000模式 full\u3000完成 \d\/4\u3000失败 \d$/,
    );
    await clickButton(app, resume);
    await waitConsoleLine(app, (l) => l === `断点续跑：${BATCH}`, "the resume start line");
    await waitConsoleLine(app, (l) => l === "断点续跑完成", "the resumed run to end", { timeout: 30000 });
    await waitConsoleLine(
      app,
      (l) => l === "[失败汇总] complaint ×1：模拟失败：complaint 步骤处理出错",
      "the failure summary",
    );

    // ---- the failed case alone --------------------------------------------------
    await clickButton(app, "只跑失败（1）");
    await waitConsoleLine(app, (l) => l === `重跑失败案件：${BATCH}（1 个案件）`, "the rerun start line");
    await waitConsoleLine(app, (l) => l === "重跑失败案件完成", "the rerun to end", { timeout: 30000 });
    await waitText(
      app,
      ".run-record-title",
      (t) => t.endsWith("模式 selected\u3000完成 0/1\u3000失败 1"),
      "the record of the rerun",
    );
    assert.deepEqual(await textsOf(app, ".run-record-error"), ["complaint ×1：模拟失败：complaint 步骤处理出错"]);
    await app.waitFor(async () => (await ratios(app)).join(" ") === "4/4 4/4 4/4 3/4 3/4 3/4", {
      what: "the matrix after the runs",
    });
    assert.deepEqual(await runControls(app), [
      "一键跑全部",
      "回填盖章扫描件…",
      "添加共享文件…",
      "一键继续（余 1）",
      "只跑失败（1）",
    ]);
    await app.screenshot(artifactPath("run-batch-after.png"));

    // The error group opens its case, whose pipeline shows where it stopped.
    await app.click(await app.find(".run-record-error"));
    await app.waitFor(async () => (await textOf(app, ".tab-item.active .tab-item-title")) === "王五", {
      what: "the failed case tab",
    });
    assert.deepEqual(
      await app.execute(
        `return [...document.querySelectorAll('.case-step')].map((b) => !!b.querySelector('.badge-ok'));`,
      ),
      [true, true, true, false, false, false],
    );

    // ---- the overview counts the new state ------------------------------------
    await app.click(await app.find(".sidebar-nav-item"));
    const chips = await app.waitFor(
      async () => {
        const t = await textsOf(app, '[data-testid="overview-card"] .overview-step');
        return t.length === 6 ? t : null;
      },
      { what: "the chips of the sample card" },
    );
    assert.deepEqual(chips, ["提取 4/4", "拆分 4/4", "管辖 4/4", "起诉状 3/4", "证据 3/4", "质检 3/4"]);
    assert.match(await textOf(app, ".overview-card-run"), /^上次 \d\d-\d\d \d\d:\d\d\u3000完成 0\/1\u3000失败 1$/);
    await settle(app);
  } finally {
    await app.close();
    rmSync(scratch, { recursive: true, force: true });
  }
});
