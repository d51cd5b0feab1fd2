// A case's documents and materials in the real window, on the sample batch
// after its steps ran: the complaint with a replacement simulated and then
// written by the step, catalogue rows merged, excluded and restored through
// the chat, and the materials' upload flag.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp } from './lib/app.mjs';
import { buttonNamed, clickButton, invokeOk, overviewCardButton, settle, textOf, waitText } from './lib/page.mjs';

const BATCH = '示例批次';
const scratch = mkdtempSync(path.join(os.tmpdir(), 'wrenby-documents-'));
const dataDir = path.join(scratch, 'data');
const output = path.join(dataDir, 'output', BATCH);
let app;
let cases;

const pidOf = (name) => cases.find((c) => c.name === name).party_id;

async function openCaseTab(folder, title) {
  await app.click(await app.find(`.case-row[data-folder="${folder}"] .case-row-label`));
  await waitText(app, '.tab-item.active .tab-item-title', (t) => t === title, `the case tab ${title}`);
  await app.waitForElement('[data-testid="case-workspace"]');
}

// The view, once its chat has loaded and it stands still: what loads later
// pushes what is below it down, and a click would land beside its target.
async function showView(label, testId) {
  await clickButton(app, label, { within: '.case-view-nav' });
  await app.waitForElement(`[data-testid="${testId}"] .ea-chat-wrap[data-ready="true"]`);
  await steady(testId);
}

async function steady(testId) {
  let last = null;
  await app.waitFor(
    async () => {
      const now = await app.execute(
        `const v = document.querySelector('[data-testid="' + arguments[0] + '"]');
         return v ? JSON.stringify([v.scrollHeight, v.textContent.length]) : null;`,
        [testId],
      );
      const same = now !== null && now === last;
      last = now;
      return same;
    },
    { interval: 150, what: `${testId} to stand still` },
  );
}

const within = (testId) => `[data-testid="${testId}"]`;

async function sendChat(testId, text) {
  await app.type(await app.find(`${within(testId)} .chat-input`), text);
  await clickButton(app, '发送', { within: within(testId) });
  await app.waitFor(() => buttonNamed(app, '应用此操作', within(testId)), { what: `the operation of ${text}` });
}

async function applyPending(testId) {
  await steady(testId);
  await clickButton(app, '应用此操作', { within: within(testId) });
}

const rowNames = (testId) =>
  app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' tr.ea-row')].map((r) => r.querySelector('td.mono').textContent);`,
    [within(testId)],
  );

async function tick(testId, n) {
  const boxes = await app.findAll(`${within(testId)} tr.ea-row input[type="checkbox"]`);
  await app.click(boxes[n]);
}

before(async () => {
  app = await startApp({ env: { STANDIN_AUTOLOGIN: '1' }, dataDir });
  await app.waitForElement('[data-testid="main-view"]');
  await invokeOk(app, 'run_pipeline', { batch: BATCH, start: 'extract' });
  await app.execute('window.__beforeReload = true;');
  await app.cmd('POST', '/refresh', {});
  await app.waitFor(
    () => app.execute(`return !window.__beforeReload && !!document.querySelector('[data-testid="main-view"]');`),
    { what: 'the page started again' },
  );
  cases = (await invokeOk(app, 'inspect_dashboard', { output })).cases;
  await app.click(await app.find('.sidebar-nav-item'));
  await app.click(await overviewCardButton(app, BATCH, '打开'));
  await waitText(app, '.case-list-title', (t) => t === '案件（4）', 'the cases of the sample batch');
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('起诉状: a replacement is simulated in the preview, and regenerating writes it into the .docx', async () => {
  const pid = pidOf('张三');
  await openCaseTab('张三_HT2023001', '张三');
  await showView('起诉状', 'complaint-adjust');
  await waitText(app, within('complaint-preview'), (t) => t.includes('经催收仍未清偿'), 'the complaint text');

  await sendChat('complaint-adjust', '把「经催收仍未清偿」改成「经多次催收仍未清偿」');
  await applyPending('complaint-adjust');
  await waitText(app, `${within('complaint-preview')} .badge`, (t) => t === '替换文案已模拟 1 条', 'the badge');
  assert.match(await textOf(app, within('complaint-preview')), /经多次催收仍未清偿/);

  await clickButton(app, '重新生成起诉状', { within: within('complaint-adjust') });
  await app.waitFor(
    () =>
      app.execute(
        `const p = document.querySelector('[data-testid="complaint-preview"]');
         return !!p && p.textContent.includes('经多次催收仍未清偿') && !p.querySelector('.badge');`,
      ),
    { what: 'the regenerated complaint in the preview' },
  );
  const docx = path.join(output, '民事起诉状', `民事起诉状-${pid}.docx`);
  const xml = execFileSync('unzip', ['-p', docx, 'word/document.xml'], { encoding: 'utf8' });
  assert.match(xml, /经多次催收仍未清偿/);
  assert.doesNotMatch(xml, /经催收仍未清偿/);
});

test('证据目录: two rows merged through the form show as one row; an excluded row comes back from its chip', async () => {
  await openCaseTab('李四_HT2023002', '李四');
  await showView('证据目录', 'evidence-adjust');
  const before = await app.waitFor(async () => {
    const names = await rowNames('evidence-adjust');
    return names.length >= 4 ? names : null;
  }, { what: 'the catalogue rows' });

  await tick('evidence-adjust', 0);
  await tick('evidence-adjust', 1);
  await clickButton(app, '合并所选为一行', { within: within('evidence-adjust') });
  await app.type(await app.find('.bulk-name-form input[placeholder="请输入名称"]'), '合同一组');
  await clickButton(app, '确定', { within: '.bulk-name-form' });
  await applyPending('evidence-adjust');
  await app.waitFor(async () => (await rowNames('evidence-adjust'))[0]?.startsWith('合同一组'), {
    what: 'the merged row',
  });
  const merged = (await rowNames('evidence-adjust'))[0];
  assert.equal(merged, `合同一组成员：${before[0]}、${before[1]}`);
  assert.equal((await rowNames('evidence-adjust')).length, before.length - 1);

  await steady('evidence-adjust');
  await tick('evidence-adjust', 1);
  await clickButton(app, '排除所选', { within: within('evidence-adjust') });
  await applyPending('evidence-adjust');
  const chip = await waitText(app, '[data-testid="excluded-chip"]', (t) => t === `已排除：${before[2]}恢复`, 'the chip');
  assert.ok(chip);
  assert.equal((await rowNames('evidence-adjust')).includes(before[2]), false);
  await clickButton(app, '恢复', { within: '[data-testid="excluded-chip"]' });
  await app.waitFor(
    async () =>
      (await app.execute(`return document.querySelector('[data-testid="excluded-chip"]');`)) === null &&
      (await rowNames('evidence-adjust')).includes(before[2]),
    { what: 'the row restored' },
  );
});

test('案件材料: "不上传" shows the badge and "恢复上传" clears it; another case starts with no selection', async () => {
  await openCaseTab('王五_HT2023003', '王五');
  await showView('案件材料', 'material-adjust');
  const row = `${within('material-adjust')} tr.ea-row[data-file="扫描件_身份证_001.png"]`;
  await app.waitForElement(row);
  await clickButton(app, '不上传', { within: row });
  await waitText(app, `${row} .badge-noupload`, (t) => t === '不上传', 'the 不上传 badge');
  await clickButton(app, '恢复上传', { within: row });
  await app.waitFor(
    () => app.execute(`return !!document.querySelector(arguments[0]) && !document.querySelector(arguments[0] + ' .badge-noupload');`, [row]),
    { what: 'the badge cleared' },
  );

  await steady('material-adjust');
  await tick('material-adjust', 0);
  await waitText(app, `${within('material-adjust')} .doc-adjust-bulk`, (t) => t.startsWith('已选 1 项'), 'the bulk bar');
  await openCaseTab('张三_HT2023001', '张三');
  await showView('案件材料', 'material-adjust');
  await settle(app);
  assert.equal(await app.execute(`return document.querySelector('.doc-adjust-bulk');`), null);
});
