// What the user reads and does once the steps of the sample batch have run:
// a case's checks and court analysis, a court set by hand, the storyline, the
// parties through the bridge, a case file handed to the desktop's opener, the
// batch package exported through the save dialog, a new asset package
// onboarded through the wizard, and the checks of a case whose material
// changed, run again from the case's step buttons. The sample batch's run in
// `before` is the fixture the tests read; a test that changes data changes a
// case no other test reads, or makes its own batch.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { artifactPath } from "./lib/artifacts.mjs";
import { withoutDesktopApps } from "./lib/portal.mjs";
import {
  buttonNamed,
  clickButton,
  invokeOk,
  openBatch,
  openCaseTab,
  openSampleBatch,
  overviewCardButton,
  reloadPage,
  settle,
  textOf,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const SAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "resources", "sample");
const BATCH = "示例批次";
const DEFAULT_COURT = "上海市浦东新区人民法院";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-views-"));
const dataDir = path.join(scratch, "data");
let app;
let cases; // dashboard rows of the sample batch, after its run

// A click that shows a file dialog, for the portal to answer.
const press = (label, within) => async () =>
  app.click(await app.waitFor(() => buttonNamed(app, label, within), { what: `the button ${label}` }));

const showView = (label) => clickButton(app, label, { within: ".case-view-nav" });

// The checks view's title lines, as the user reads them.
const checkTitles = () =>
  app.execute(`return [...document.querySelectorAll('.check-title')].map((t) => t.textContent);`);

before(async () => {
  // What the app opens goes to the test portal's record, not to an application.
  const env = withoutDesktopApps(path.join(scratch, "share"));
  app = await startSignedIn({ env, dataDir });
  // The sample batch has its courts set by hand, with a default court.
  await invokeOk(app, "update_batch", {
    batch: BATCH,
    jurisdictionBasis: "人工指定",
    jurisdictionCourt: DEFAULT_COURT,
  });
  cases = await runSampleSteps(app);
  assert.ok(
    cases.every((c) => c.has_checks),
    "every case went through the checks",
  );
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const caseOf = (name) => cases.find((c) => c.name === name);

test("a case's checks and its court analysis", async () => {
  await openSampleBatch(app);
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("质检");
  await app.waitForElement('[data-testid="checks-panel"]');
  assert.deepEqual(await checkTitles(), [
    "印章检查（逾期未还款查询）：✓ 有盖章",
    "利率条款检查（起诉状）：✓ 已填充",
    "诉讼案件检查：? 待完善",
    "网立预检（法院网上立案前置）：✓ 可网立",
  ]);
  assert.match(await textOf(app, ".check-time"), /^检查时间：\d{4}/);

  await showView("管辖");
  await app.waitForElement('[data-testid="jurisdiction-panel"] .juris-court');
  assert.equal(await textOf(app, ".juris-toolbar button"), "按约定刷新法院（人工指定）");
  assert.equal(await textOf(app, ".juris-court"), DEFAULT_COURT);
  const body = await textOf(app, '[data-testid="jurisdiction-panel"]');
  assert.match(body, /一、本次选定结论（依据：人工指定）/);
  assert.match(body, /选院来源批次默认法院/);
  assert.match(body, /二、管辖连接点识别（逐项结论与来源）被告住所地/);
  assert.match(body, /四、分析结论与本案处置策略/);
  assert.equal(
    await app.execute(`return document.querySelector('.juris-court-input').value;`),
    DEFAULT_COURT,
    "the court input starts with the selected court",
  );
});

test("a court set for the case by hand shows in its analysis", async () => {
  // Only this test reads or changes the courts of 王五.
  const court = "北京市海淀区人民法院";
  await openSampleBatch(app);
  await openCaseTab(app, "王五_HT2023003", "王五");
  await showView("管辖");
  await waitText(app, ".juris-court", (t) => t === DEFAULT_COURT, "the default court");
  await app.type(await app.find(".juris-court-input"), court);
  await clickButton(app, "指定到本案", { within: '[data-testid="juris-case-court"]' });
  await waitText(app, ".juris-court", (t) => t === court, "the case court in the analysis");
  assert.match(await textOf(app, '[data-testid="jurisdiction-panel"]'), /选院来源个案指定/);
  // The console drawer folded, so the picture shows the analysis.
  if (await app.execute(`return document.querySelector('.console-drawer.open') !== null;`)) {
    await app.click(await app.find(".console-drawer-header"));
  }
  await settle(app);
  await app.screenshot(artifactPath("views-jurisdiction.png"));
  const partyId = caseOf("王五").party_id;
  const table = await invokeOk(app, "inspect_dashboard", { output: path.join(dataDir, "output", BATCH) });
  const row = table.tables.case.find((r) => r["案件识别码"] === partyId);
  assert.equal(row["个案指定法院"], court, JSON.stringify(row));

  // Cleared, the case falls back to the batch's default court.
  await app.type(await app.find(".juris-court-input"), " ");
  await clickButton(app, "指定到本案", { within: '[data-testid="juris-case-court"]' });
  await waitText(app, ".juris-court", (t) => t === DEFAULT_COURT, "the default court again");
});

test("the storyline is generated on request and read", async () => {
  // Only this test makes a storyline, the one of 李四.
  await openSampleBatch(app);
  await openCaseTab(app, "李四_HT2023002", "李四");
  await app.click(await app.find(".case-view-storyline"));
  await waitText(app, '[data-testid="storyline-dialog"]', (t) => t.includes("尚未生成故事线"), "the empty storyline");
  await clickButton(app, "生成故事线", { within: '[data-testid="storyline-dialog"]' });
  const story = await waitText(app, ".storyline-text", (t) => t.length > 0, "the storyline text");
  assert.match(story, /^# 案件故事线：李四\n/);
  assert.match(story, /## 结论\n- 质检结论：/);
  await clickButton(app, "×", { within: '[data-testid="storyline-dialog"]' });
  await settle(app);
  assert.equal(await textOf(app, '[data-testid="storyline-dialog"]'), null);
});

test("a defendant's phone saved with parties_set reads back with parties_get", async () => {
  // Only this test reads or changes the parties of 张三.
  const partyId = caseOf("张三").party_id;
  const parties = await invokeOk(app, "parties_get", { batch: BATCH, partyId });
  assert.equal(parties["被告"][0]["名称"], "张三");
  parties["被告"][0]["电话"] = "13912345678";
  parties["被告"].push({ 类型: "自然人", 名称: "张三之妻", 电话: "13700000000" });
  await invokeOk(app, "parties_set", { batch: BATCH, partyId, payload: JSON.stringify(parties) });
  const back = await invokeOk(app, "parties_get", { batch: BATCH, partyId });
  assert.equal(back["被告"][0]["电话"], "13912345678");
  assert.deepEqual(back["被告"][1], { 类型: "自然人", 名称: "张三之妻", 电话: "13700000000" });
  assert.deepEqual(back["原告"], parties["原告"]);

  // A refused save fails the call; it is never an answer.
  const refused = await app.invoke("parties_set", { batch: BATCH, partyId, payload: "[1]" });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /当事人数据须为 JSON 对象/);
});

test("open_case_file hands the case file to the desktop opener", async () => {
  const partyId = caseOf("李四").party_id;
  const file = path.join(dataDir, "output", BATCH, "files", partyId, "扫描件_身份证_001.png");
  assert.ok(existsSync(file), "the split copied the material into the case folder");
  const before = app.portal.opened().length;
  const reply = await app.invoke("open_case_file", { batch: BATCH, partyId, filename: "扫描件_身份证_001.png" });
  assert.deepEqual(reply, { id: reply.id, ok: true, value: null });
  const opened = await app.portal.waitFor(
    () => (app.portal.opened().length > before ? app.portal.opened().slice(before) : null),
    "the file handed to the opener",
  );
  assert.deepEqual(
    opened.map((c) => [c.method, c.file]),
    [["OpenFile", file]],
  );

  const refused = await app.invoke("open_case_file", { batch: BATCH, partyId, filename: "../basic.json" });
  assert.equal(refused.error, "非法文件名：../basic.json");
  assert.equal(app.portal.opened().length, before + 1, "a refused name opens nothing");
});

test("导出 packs the batch where the save dialog says, and its tables into a chosen folder", async () => {
  const target = path.join(scratch, "exports", "示例批次包.zip");
  mkdirSync(path.dirname(target), { recursive: true });
  await app.click(await app.find(".sidebar-nav-item"));
  await app.click(await overviewCardButton(app, BATCH, "导出"));
  await waitText(app, '[data-testid="export-dialog"] h3', (t) => t === `导出批次「${BATCH}」`, "the export dialog");
  const save = await app.portal.choose(press("打包另存为…", '[data-testid="export-dialog"]'), target);
  assert.equal(save.method, "SaveFile");
  assert.equal(save.options.current_name, `${BATCH}.zip`, "the dialog proposes the batch name");
  assert.deepEqual(save.options.filters, [["ZIP", [[0, "*.zip"]]]]);
  const status = await waitText(
    app,
    ".export-status-ok",
    (t) => t.startsWith(`✓ 已导出：${target}（`),
    "the export status",
  );
  assert.match(status, /^✓ 已导出：.*（\d+ 个文件，[\d.]+ MB）$/);
  const listing = execFileSync("unzip", ["-Z1", target], { encoding: "utf8" }).split("\n").filter(Boolean);
  for (const c of cases) {
    assert.ok(
      listing.some((n) => n.startsWith("民事起诉状/") && n.endsWith(`-${c.party_id}.docx`)),
      `complaint of ${c.name}`,
    );
  }
  assert.ok(
    listing.some((n) => n.startsWith("证据目录/")),
    listing.join(", "),
  );

  // From the batch bar of the open batch, the three tables go to a folder
  // chosen in the folder dialog.
  await clickButton(app, "×", { within: '[data-testid="export-dialog"]' });
  await openSampleBatch(app);
  await app.click(await app.find('.batch-bar button[title="导出批次产物（打包 zip / 三表另存为）"]'));
  await waitText(
    app,
    '[data-testid="export-dialog"] h3',
    (t) => t === `导出批次「${BATCH}」`,
    "the export dialog of the bar",
  );
  const tablesDir = path.join(scratch, "exports", "三表");
  mkdirSync(tablesDir);
  const folder = await app.portal.choose(press("选择目录并导出…", '[data-testid="export-dialog"]'), tablesDir);
  assert.equal(folder.title, "选择三表保存目录");
  assert.equal(folder.options.directory, true);
  await waitText(
    app,
    ".export-status-ok",
    (t) => /^✓ 已复制 \d+ 个表到 /.test(t) && t.includes(tablesDir),
    "the tables copied",
  );
  const tables = readdirSync(tablesDir).filter((n) => n.endsWith(".xlsx"));
  assert.ok(tables.length >= 3, tables.join(", "));
  for (const t of tables)
    assert.ok(
      execFileSync("unzip", ["-Z1", path.join(tablesDir, t)], { encoding: "utf8" }).includes("xl/workbook.xml"),
      t,
    );
  await clickButton(app, "×", { within: '[data-testid="export-dialog"]' });
  await settle(app);
  assert.equal(await textOf(app, '[data-testid="export-dialog"]'), null);
});

// A copy of the sample package of its own for a test that onboards it.
function samplePackage(name) {
  const pkg = path.join(scratch, name);
  cpSync(path.join(SAMPLE, "cases"), path.join(pkg, "案件"), { recursive: true });
  cpSync(path.join(SAMPLE, "台账.xlsx"), path.join(pkg, "台账.xlsx"));
  return { ledger: path.join(pkg, "台账.xlsx"), casesDir: path.join(pkg, "案件") };
}

test("the wizard onboards a copy of the sample package and opens the new batch", async () => {
  const batch = "向导接入批次";
  const { ledger, casesDir } = samplePackage("向导资产包");
  await app.click(await app.find(".sidebar-nav-item"));
  await waitText(app, ".case-list-title", (t) => t === "案件（0）", "the sidebar without a batch");
  await clickButton(app, "接入资产包", { within: ".case-list" });
  await app.waitForElement('[data-testid="onboard-wizard"]');
  await app.type(await app.find("#onboard-package"), "示例贷-e2e");
  await app.type(await app.find("#onboard-batch"), batch);
  const ledgerCall = await app.portal.choose(press("选台账 xlsx", '[data-testid="onboard-wizard"]'), ledger);
  assert.deepEqual(ledgerCall.options.filters, [["Excel", [[0, "*.xlsx"]]]]);
  const casesCall = await app.portal.choose(press("选案件目录", '[data-testid="onboard-wizard"]'), casesDir);
  assert.equal(casesCall.options.directory, true);
  // The wizard shows each chosen path whole as the title of its line.
  await app.waitFor(
    async () => {
      const titles = await app.execute(`return [...document.querySelectorAll('.onboard-path')].map((e) => e.title);`);
      return titles.includes(ledger) && titles.includes(casesDir);
    },
    { what: "both chosen paths in the wizard" },
  );
  await clickButton(app, "开始接入", { within: '[data-testid="onboard-wizard"]' });
  await waitText(app, '[data-testid="onboard-wizard"] .onboard-status', (t) => t.length > 0, "the onboarding result");
  const status = await textOf(app, ".onboard-status");
  assert.equal(status, "✅ 接入成功", await textOf(app, '[data-testid="onboard-wizard"]'));

  // One open question answered: it goes into the new batch's configuration.
  await clickButton(app, "被告所在地", { within: ".confirm-item-card" });
  await waitText(app, ".confirm-item-done", (t) => t === "已确认并写入批次配置；重跑流水线后生效", "the confirmation");
  assert.equal(await textOf(app, ".confirm-item-opt.chosen"), "被告所在地 ✓");
  await settle(app);
  await app.screenshot(artifactPath("views-onboard-result.png"));

  await clickButton(app, "切换到该批次", { within: '[data-testid="onboard-wizard"]' });
  await waitText(app, ".tab-item.active .tab-item-title", (t) => t === batch, "the new batch tab");
  await waitText(app, ".case-list-title", (t) => t === "案件（4）", "the four cases of the new batch");
  assert.equal(await textOf(app, '[data-testid="onboard-wizard"]'), null);
  const batches = await invokeOk(app, "list_batches", {});
  const record = batches.batches.find((b) => b.name === batch);
  assert.equal(record.cases_dir, casesDir);
  assert.equal(record.profile, "示例贷-e2e");
  assert.equal(record.jurisdiction_basis, "被告所在地");
  // The news is kept in the new batch's console log.
  await app.waitFor(
    async () => {
      const tail = await invokeOk(app, "console_tail", { batch, limit: 200 });
      return tail.some((m) => m.content === `资产包接入完成，已切换到批次：${batch}` && m.variant === "success");
    },
    { what: "the news in the console log" },
  );
});

test("the checks step run again from the case's step buttons shows the changed material", async () => {
  // A batch of its own, onboarded through the bridge, whose material this test changes.
  const batch = "重跑质检批次";
  const { ledger, casesDir } = samplePackage("重跑资产包");
  await invokeOk(app, "run_onboard", { casesDir, taizhang: ledger, name: "重跑档案", batchName: batch });
  await invokeOk(app, "run_pipeline", { batch, start: "extract" });
  await reloadPage(app);
  await openBatch(app, batch, 4);
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("质检");
  await waitText(app, ".check-title", (t) => t === "印章检查（逾期未还款查询）：✓ 有盖章", "the checks before");

  // The overdue statement leaves the case folder; the split and the checks run again.
  rmSync(path.join(casesDir, "张三_HT2023001", "扫描件_逾期还款查询单_001.png"));
  const output = path.join(dataDir, "output", batch);
  const { party_id: partyId } = (await invokeOk(app, "inspect_dashboard", { output })).cases.find(
    (c) => c.name === "张三",
  );
  await showView("流水线");
  for (const [step, file] of [
    ["ocr", "index.json"],
    ["checks", "checks.json"],
  ]) {
    // A step has ended when it has written its file and every step button is free again.
    const written = path.join(output, "files", partyId, file);
    const before = readFileSync(written, "utf8");
    await app.click(await app.find(`.case-step[data-step="${step}"]`));
    await app.waitFor(
      async () =>
        readFileSync(written, "utf8") !== before &&
        (await app.execute(`return [...document.querySelectorAll('.case-step')].every((b) => !b.disabled);`)),
      { what: `the step ${step} to end` },
    );
  }
  await showView("质检");
  await waitText(
    app,
    ".check-title",
    (t) => t === "印章检查（逾期未还款查询）：– 无逾期未还款查询文件",
    "the checks after",
  );
  const titles = await checkTitles();
  assert.equal(titles[2], "诉讼案件检查：? 待完善");
});
