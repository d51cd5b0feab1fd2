// What the user reads and does once the steps of the sample batch have run:
// a case's checks and court analysis, a court set by hand, the storyline, the
// parties through the bridge, a case file handed to the desktop's opener, the
// batch package exported through the real save dialog, a new asset package
// onboarded through the wizard, and the checks of a case whose material
// changed, run again from the case's step buttons.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { artifactPath } from './lib/artifacts.mjs';
import { answerOpenDialog, answerSaveDialog } from './lib/dialogs.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const SAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'resources', 'sample');
const BATCH = '示例批次';
const DEFAULT_COURT = '上海市浦东新区人民法院';
const NEW_BATCH = 'e2e接入批次';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'wrenby-views-'));
const dataDir = path.join(scratch, 'data');
const opened = path.join(scratch, 'opened.txt');
let app;
let cases; // dashboard rows of the sample batch, after its run

// The app hands a case file to GIO's default-application launch, which
// starts the desktop entry that mimeapps.list names for the file's type. A
// desktop entry of our own, the default for the sample's file types, records
// what it was asked to open instead of opening it.
function installRecordingOpener() {
  const recorder = path.join(scratch, 'record-open');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(recorder, 0o755);
  const apps = path.join(dataDir, 'xdg-data', 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, 'wrenby-e2e-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Wrenby e2e opener\nExec=${recorder} %f\nMimeType=image/png;text/plain;\nNoDisplay=true\n`,
  );
  const config = path.join(scratch, 'xdg-config');
  mkdirSync(config, { recursive: true });
  writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\nimage/png=wrenby-e2e-opener.desktop\ntext/plain=wrenby-e2e-opener.desktop\n',
  );
  return { XDG_CONFIG_HOME: config };
}

// Two frames: the page has drawn what the last reply changed.
const settle = () => app.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');

const textOf = (css) =>
  app.execute(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, [css]);

function waitText(css, predicate, what) {
  return app.waitFor(async () => {
    const t = await textOf(css);
    return t !== null && predicate(t) ? t : null;
  }, { what });
}

async function invokeOk(cmd, args) {
  const reply = await app.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  return reply.value;
}

// The first button under `scope` (a CSS selector) whose text is `label`.
async function button(scope, label) {
  const el = await app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]) || null;`,
        [scope, label],
      ),
    { what: `the button ${label}` },
  );
  return el[ELEMENT];
}

async function sampleCard() {
  return app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll('[data-testid="overview-card"]')].find((c) => c.querySelector('.overview-card-name').textContent === arguments[0]) || null;`,
        [BATCH],
      ),
    { what: 'the card of the sample batch' },
  );
}

async function openBatchFromCard(name) {
  await app.click(await app.find('.sidebar-nav-item'));
  const card = await app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll('[data-testid="overview-card"]')].find((c) => c.querySelector('.overview-card-name').textContent === arguments[0]) || null;`,
        [name],
      ),
    { what: `the card of ${name}` },
  );
  const open = await app.cmd('POST', `/element/${card[ELEMENT]}/element`, {
    using: 'xpath',
    value: './/button[normalize-space()="打开"]',
  });
  await app.click(open[ELEMENT]);
  await waitText('.case-list-title', (t) => t === '案件（4）', `the cases of ${name}`);
}

async function openCaseTab(folder, title) {
  await app.click(await app.find(`.case-row[data-folder="${folder}"] .case-row-label`));
  await waitText('.tab-item.active .tab-item-title', (t) => t === title, `the case tab ${title}`);
  await app.waitForElement('[data-testid="case-workspace"]');
}

const showView = async (label) => app.click(await button('.case-view-nav', label));

// The checks view's title lines, as the user reads them.
const checkTitles = () =>
  app.execute(`return [...document.querySelectorAll('.check-title')].map((t) => t.textContent);`);

before(async () => {
  const env = { STANDIN_AUTOLOGIN: '1', ...installRecordingOpener() };
  app = await startApp({ env, dataDir });
  await app.waitForElement('[data-testid="main-view"]');
  // The sample batch has its courts set by hand, with a default court.
  await invokeOk('update_batch', { batch: BATCH, jurisdictionBasis: '人工指定', jurisdictionCourt: DEFAULT_COURT });
  await invokeOk('run_pipeline', { batch: BATCH, start: 'extract' });
  // The page read the batch list before the change: start it again.
  await app.cmd('POST', '/refresh', {});
  await app.waitForElement('[data-testid="main-view"]');
  const output = path.join(dataDir, 'output', BATCH);
  const dashboard = await invokeOk('inspect_dashboard', { output });
  cases = dashboard.cases;
  assert.equal(cases.length, 4);
  assert.ok(cases.every((c) => c.has_checks), 'every case went through the checks');
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const caseOf = (name) => cases.find((c) => c.name === name);

test("a case's checks and its court analysis", async () => {
  await openBatchFromCard(BATCH);
  await openCaseTab('张三_HT2023001', '张三');
  await showView('质检');
  await app.waitForElement('[data-testid="checks-panel"]');
  assert.deepEqual(await checkTitles(), [
    '印章检查（逾期未还款查询）：✓ 有盖章',
    '利率条款检查（起诉状）：✓ 已填充',
    '诉讼案件检查：? 待完善',
    '网立预检（法院网上立案前置）：✓ 可网立',
  ]);
  assert.match(await textOf('.check-time'), /^检查时间：\d{4}/);

  await showView('管辖');
  await app.waitForElement('[data-testid="jurisdiction-panel"] .juris-court');
  assert.equal(await textOf('.juris-toolbar button'), '按约定刷新法院（人工指定）');
  assert.equal(await textOf('.juris-court'), DEFAULT_COURT);
  const body = await textOf('[data-testid="jurisdiction-panel"]');
  assert.match(body, /一、本次选定结论（依据：人工指定）/);
  assert.match(body, /选院来源批次默认法院/);
  assert.match(body, /二、管辖连接点识别（逐项结论与来源）被告住所地/);
  assert.match(body, /四、分析结论与本案处置策略/);
  assert.equal(
    await app.execute(`return document.querySelector('.juris-court-input').value;`),
    DEFAULT_COURT,
    'the court input starts with the selected court',
  );
});

test('a court set for the case by hand shows in its analysis', async () => {
  const court = '北京市海淀区人民法院';
  await app.type(await app.find('.juris-court-input'), court);
  await app.click(await button('[data-testid="juris-case-court"]', '指定到本案'));
  await waitText('.juris-court', (t) => t === court, 'the case court in the analysis');
  assert.match(await textOf('[data-testid="jurisdiction-panel"]'), /选院来源个案指定/);
  // The console drawer folded, so the picture shows the analysis.
  if (await app.execute(`return document.querySelector('.console-drawer.open') !== null;`)) {
    await app.click(await app.find('.console-drawer-header'));
  }
  await settle();
  await app.screenshot(artifactPath('views-jurisdiction.png'));
  const partyId = caseOf('张三').party_id;
  const table = await invokeOk('inspect_dashboard', { output: path.join(dataDir, 'output', BATCH) });
  const row = table.tables.case.find((r) => r['案件识别码'] === partyId);
  assert.equal(row['个案指定法院'], court, JSON.stringify(row));

  // Cleared, the case falls back to the batch's default court.
  await app.type(await app.find('.juris-court-input'), ' ');
  await app.click(await button('[data-testid="juris-case-court"]', '指定到本案'));
  await waitText('.juris-court', (t) => t === DEFAULT_COURT, 'the default court again');
});

test('the storyline is generated on request and read', async () => {
  await app.click(await app.find('.case-view-storyline'));
  await waitText('[data-testid="storyline-dialog"]', (t) => t.includes('尚未生成故事线'), 'the empty storyline');
  await app.click(await button('[data-testid="storyline-dialog"]', '生成故事线'));
  const story = await waitText('.storyline-text', (t) => t.length > 0, 'the storyline text');
  assert.match(story, /^# 案件故事线：张三\n/);
  assert.match(story, /## 结论\n- 质检结论：通过（有提示项）。/);
  await app.click(await button('[data-testid="storyline-dialog"]', '×'));
  await settle();
  assert.equal(await textOf('[data-testid="storyline-dialog"]'), null);
});

test("a defendant's phone saved with parties_set reads back with parties_get", async () => {
  const partyId = caseOf('张三').party_id;
  const parties = await invokeOk('parties_get', { batch: BATCH, partyId });
  assert.equal(parties['被告'][0]['名称'], '张三');
  parties['被告'][0]['电话'] = '13912345678';
  parties['被告'].push({ 类型: '自然人', 名称: '张三之妻', 电话: '13700000000' });
  await invokeOk('parties_set', { batch: BATCH, partyId, payload: JSON.stringify(parties) });
  const back = await invokeOk('parties_get', { batch: BATCH, partyId });
  assert.equal(back['被告'][0]['电话'], '13912345678');
  assert.deepEqual(back['被告'][1], { 类型: '自然人', 名称: '张三之妻', 电话: '13700000000' });
  assert.deepEqual(back['原告'], parties['原告']);

  // A refused save fails the call; it is never an answer.
  const refused = await app.invoke('parties_set', { batch: BATCH, partyId, payload: '[1]' });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /当事人数据须为 JSON 对象/);
});

test('open_case_file hands the case file to the desktop default application', async () => {
  const partyId = caseOf('李四').party_id;
  const file = path.join(dataDir, 'output', BATCH, 'files', partyId, '扫描件_身份证_001.png');
  assert.ok(existsSync(file), 'the split copied the material into the case folder');
  const reply = await app.invoke('open_case_file', { batch: BATCH, partyId, filename: '扫描件_身份证_001.png' });
  assert.deepEqual(reply, { id: reply.id, ok: true, value: null });
  const lines = await app.waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').split('\n').filter(Boolean), {
    what: 'the opener to be started',
  });
  assert.deepEqual(lines, [file]);

  const refused = await app.invoke('open_case_file', { batch: BATCH, partyId, filename: '../basic.json' });
  assert.equal(refused.error, '非法文件名：../basic.json');
});

test("the overview card's 导出 packs the batch where the save dialog says", async () => {
  const target = path.join(scratch, 'exports', 'sample-batch.zip');
  mkdirSync(path.dirname(target), { recursive: true });
  await app.click(await app.find('.sidebar-nav-item'));
  const card = await sampleCard();
  const exportButton = await app.cmd('POST', `/element/${card[ELEMENT]}/element`, {
    using: 'xpath',
    value: './/button[normalize-space()="导出"]',
  });
  await app.click(exportButton[ELEMENT]);
  await waitText('[data-testid="export-dialog"] h3', (t) => t === `导出批次「${BATCH}」`, 'the export dialog');
  await answerSaveDialog(async () => app.click(await button('[data-testid="export-dialog"]', '打包另存为…')), target);
  const status = await waitText('.export-status-ok, .export-status-err', (t) => t.length > 0, 'the export status');
  assert.match(status, new RegExp(`^✓ 已导出：${target.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}（\\d+ 个文件`));
  const listing = execFileSync('unzip', ['-Z1', target], { encoding: 'utf8' }).split('\n').filter(Boolean);
  for (const c of cases) {
    assert.ok(listing.some((n) => n.startsWith('民事起诉状/') && n.endsWith(`-${c.party_id}.docx`)), `complaint of ${c.name}`);
  }
  assert.ok(listing.some((n) => n.startsWith('证据目录/')), listing.join(', '));
  await app.click(await button('[data-testid="export-dialog"]', '×'));
  await settle();
  assert.equal(await textOf('[data-testid="export-dialog"]'), null);
});

test('the wizard onboards a copy of the sample package and opens the new batch', async () => {
  // Paths typed into the dialogs stay ASCII (see lib/dialogs.mjs).
  const pkg = path.join(scratch, 'package');
  cpSync(path.join(SAMPLE, 'cases'), path.join(pkg, 'cases'), { recursive: true });
  cpSync(path.join(SAMPLE, '台账.xlsx'), path.join(pkg, 'ledger.xlsx'));
  await app.click(await app.find('.sidebar-nav-item'));
  await waitText('.case-list-title', (t) => t === '案件（0）', 'the sidebar without a batch');
  await app.click(await button('.case-list', '接入资产包'));
  await app.waitForElement('[data-testid="onboard-wizard"]');
  await app.type(await app.find('#onboard-package'), '示例贷-e2e');
  await app.type(await app.find('#onboard-batch'), NEW_BATCH);
  await answerOpenDialog(async () => app.click(await button('[data-testid="onboard-wizard"]', '选台账 xlsx')), path.join(pkg, 'ledger.xlsx'));
  await waitText('[data-testid="onboard-wizard"] .onboard-path', (t) => t.endsWith('ledger.xlsx'), 'the chosen ledger');
  await answerOpenDialog(async () => app.click(await button('[data-testid="onboard-wizard"]', '选案件目录')), path.join(pkg, 'cases'));
  await app.waitFor(
    () => app.execute(`return [...document.querySelectorAll('.onboard-path')].map((p) => p.title).includes(arguments[0]);`, [path.join(pkg, 'cases')]),
    { what: 'the chosen cases folder' },
  );
  await app.click(await button('[data-testid="onboard-wizard"]', '开始接入'));
  await waitText('[data-testid="onboard-wizard"] .onboard-status', (t) => t.length > 0, 'the onboarding result');
  const status = await textOf('.onboard-status');
  assert.equal(status, '✅ 接入成功', await textOf('[data-testid="onboard-wizard"]'));

  // One open question answered: it goes into the new batch's configuration.
  await app.click(await button('.confirm-item-card', '被告所在地'));
  await waitText('.confirm-item-done', (t) => t === '已确认并写入批次配置；重跑流水线后生效', 'the confirmation');
  assert.equal(await textOf('.confirm-item-opt.chosen'), '被告所在地 ✓');
  await settle();
  await app.screenshot(artifactPath('views-onboard-result.png'));

  await app.click(await button('[data-testid="onboard-wizard"]', '切换到该批次'));
  await waitText('.tab-item.active .tab-item-title', (t) => t === NEW_BATCH, 'the new batch tab');
  await waitText('.case-list-title', (t) => t === '案件（4）', 'the four cases of the new batch');
  assert.equal(await textOf('[data-testid="onboard-wizard"]'), null);
  const batches = await invokeOk('list_batches', {});
  const record = batches.batches.find((b) => b.name === NEW_BATCH);
  assert.equal(record.cases_dir, path.join(pkg, 'cases'));
  assert.equal(record.profile, '示例贷-e2e');
  assert.equal(record.jurisdiction_basis, '被告所在地');
});

test("the checks step run again from the case's step buttons shows the changed material", async () => {
  await invokeOk('run_pipeline', { batch: NEW_BATCH, start: 'extract' });
  await openBatchFromCard(NEW_BATCH);
  await openCaseTab('张三_HT2023001', '张三');
  await showView('质检');
  await waitText('.check-title', (t) => t === '印章检查（逾期未还款查询）：✓ 有盖章', 'the checks before');

  // The overdue statement leaves the case folder; the split and the checks run again.
  rmSync(path.join(scratch, 'package', 'cases', '张三_HT2023001', '扫描件_逾期还款查询单_001.png'));
  const output = path.join(dataDir, 'output', NEW_BATCH);
  const { party_id: partyId } = (await invokeOk('inspect_dashboard', { output })).cases.find((c) => c.name === '张三');
  await showView('流水线');
  for (const [step, file] of [['ocr', 'index.json'], ['checks', 'checks.json']]) {
    // A step has ended when it has written its file and every step button is free again.
    const written = path.join(output, 'files', partyId, file);
    const before = readFileSync(written, 'utf8');
    await app.click(await app.find(`.case-step[data-step="${step}"]`));
    await app.waitFor(
      async () =>
        readFileSync(written, 'utf8') !== before &&
        (await app.execute(`return [...document.querySelectorAll('.case-step')].every((b) => !b.disabled);`)),
      { what: `the step ${step} to end` },
    );
  }
  await showView('质检');
  await waitText('.check-title', (t) => t === '印章检查（逾期未还款查询）：– 无逾期未还款查询文件', 'the checks after');
  const titles = await checkTitles();
  assert.equal(titles[2], '诉讼案件检查：? 待完善');
});
