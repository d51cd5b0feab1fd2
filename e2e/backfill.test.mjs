// Backfill of stamped scans in the real window, on the sample batch after its
// steps ran: scans picked, matched by name and by the first page's text,
// reviewed and written into their cases with the linkage, and a second
// backfill that is only partly written.
//
// The file dialog is answered in the page, before the platform sees the call:
// the call and its options are recorded, the paths given back as the dialog
// would. (The suite's desktop portal answers the native dialogs themselves
// once it is in; these steps move to it then.)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp } from './lib/app.mjs';
import { artifactPath } from './lib/artifacts.mjs';
import { clickButton, invokeOk, overviewCardButton, textOf, waitText } from './lib/page.mjs';

const BATCH = '示例批次';
const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const scratch = mkdtempSync(path.join(os.tmpdir(), 'wrenby-backfill-'));
const dataDir = path.join(scratch, 'data');
const scans = path.join(scratch, 'scans');
const output = path.join(dataDir, 'output', BATCH);
const DIALOG = '[data-testid="backfill-dialog"]';
let app;
let cases;

const pidOf = (name) => cases.find((c) => c.name === name).party_id;
const caseFile = (name, ...parts) => path.join(output, 'files', pidOf(name), ...parts);

// A PDF with a text layer, as the stand-in's own writer makes it.
function textPdf(file, title, lines) {
  execFileSync(
    '/usr/bin/python3',
    ['-c', 'import sys; from atoms import _standin as S; S.write_pdf(sys.argv[1], sys.argv[2], sys.argv[3:])', file, title, ...lines],
    { env: { ...process.env, PYTHONPATH: path.join(ROOT, 'resources') } },
  );
  return file;
}

// Answers the page's next file dialog with `paths`; the call is kept in window.__dialogCalls.
async function answerNextDialog(paths) {
  await app.execute(
    `window.__dialogCalls = window.__dialogCalls || [];
     const answer = arguments[0];
     const take = (e) => {
       const call = JSON.parse(e.detail);
       if (!call.cmd.startsWith('plugin:dialog|')) return;
       e.stopImmediatePropagation();
       window.removeEventListener('wrenby:invoke', take, true);
       window.__dialogCalls.push(call);
       document.dispatchEvent(new CustomEvent('wrenby:reply', { detail: JSON.stringify({ id: call.id, ok: true, value: answer }) }));
     };
     window.addEventListener('wrenby:invoke', take, true);`,
    [paths],
  );
}

const lastDialogCall = () => app.execute('return window.__dialogCalls.at(-1);');

async function openBackfill() {
  await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
  await app.waitForElement('[data-testid="batch-view"]');
  await clickButton(app, '回填盖章扫描件…', { within: '[data-testid="run-controls"]' });
  await app.waitForElement(DIALOG);
}

async function pickAndMatch(paths) {
  await answerNextDialog(paths);
  await clickButton(app, '选择扫描件…', { within: DIALOG });
  await waitText(app, DIALOG, (t) => t.includes(`${paths.length} 个文件`), 'the picked scans');
  await clickButton(app, '开始匹配', { within: DIALOG });
}

const reviewRows = () =>
  app.execute(
    `return [...document.querySelectorAll('${DIALOG} tr.backfill-row')].map((tr) => ({
       file: tr.dataset.file,
       case: tr.querySelector('select[aria-label="案件"]').value,
       target: tr.querySelector('input[aria-label="目标文件名"]').value,
       match: tr.lastElementChild.textContent,
     }));`,
  );

before(async () => {
  mkdirSync(scans, { recursive: true });
  app = await startApp({ env: { STANDIN_AUTOLOGIN: '1', STANDIN_BACKFILL_DELAY_MS: '400' }, dataDir });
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

test('two scans matched by name and by first page, written with the linkage', async () => {
  const complaint = textPdf(path.join(scans, '民事起诉状_张三.pdf'), '民事起诉状', ['盖章件']);
  const skm = textPdf(path.join(scans, 'SKM_0001.pdf'), '授权委托书', ['委托人：李四']);
  await openBackfill();
  assert.equal(await textOf(app, `${DIALOG} .onboard-head h3`), `回填盖章扫描件\u3000·\u3000${BATCH}`);
  await pickAndMatch([complaint, skm]);
  const call = await lastDialogCall();
  assert.equal(call.args.options.title, '选择盖章扫描件（可多选）…');
  assert.equal(call.args.options.multiple, true);
  await waitText(app, '[data-testid="backfill-phase"]', (t) => /^(匹配|VLM 识别) \d+\/2/.test(t), 'a phase text');
  await app.waitForElement(`${DIALOG} [data-testid="backfill-review"]`);
  const rows = await reviewRows();
  assert.deepEqual(
    rows.map((r) => [r.file, r.case, r.target]),
    [
      ['民事起诉状_张三.pdf', pidOf('张三'), '诉状.pdf'],
      ['SKM_0001.pdf', pidOf('李四'), '委托书.pdf'],
    ],
  );
  assert.match(rows[0].match, /^文件名/);
  assert.match(rows[1].match, /^VLM 识别/);
  await app.screenshot(artifactPath('backfill-review.png'));

  await clickButton(app, '执行回填（2 项）', { within: DIALOG });
  await waitText(app, '[data-testid="backfill-result"]', (t) => t === '回填完成 2/2', 'the result', { timeout: 30000 });
  const linkage = await app.findAll('[data-testid="backfill-linkage-row"]');
  assert.equal(linkage.length, 2);
  assert.equal(readFileSync(caseFile('张三', '诉状.pdf')).equals(readFileSync(complaint)), true);
  assert.equal(readFileSync(caseFile('李四', '委托书.pdf')).equals(readFileSync(skm)), true);
  const generated = path.join(output, '民事起诉状', `民事起诉状-${pidOf('张三')}.docx`);
  assert.equal(existsSync(generated), true, 'the generated complaint stays');
  assert.deepEqual(readdirSync(caseFile('张三', '_archive')), [path.basename(generated)]);
  await clickButton(app, '完成', { within: DIALOG });

  await app.click(await app.find('.case-row[data-folder="张三_HT2023001"] .case-row-label'));
  await app.waitForElement('[data-testid="case-workspace"]');
  await app.waitFor(
    () => app.execute(`const b = document.querySelector('.case-step[data-step="checks"]'); return !!b && !b.disabled;`),
    { what: '6. 质检 enabled' },
  );
  await clickButton(app, '案件材料', { within: '.case-view-nav' });
  await app.waitForElement('[data-testid="material-adjust"] tr.ea-row[data-file="诉状.pdf"]');
});

test('a second backfill with a name taken in the case reads as partial, with its error', async () => {
  writeFileSync(caseFile('王五', '补充_王五.pdf'), 'kept');
  const taken = textPdf(path.join(scans, '补充_王五.pdf'), '补充', ['王五']);
  const fresh = textPdf(path.join(scans, '催收记录_赵六.pdf'), '催收记录', ['赵六']);
  await openBackfill();
  await pickAndMatch([taken, fresh]);
  await app.waitForElement(`${DIALOG} [data-testid="backfill-review"]`);
  await clickButton(app, '执行回填（2 项）', { within: DIALOG });
  await waitText(app, '[data-testid="backfill-result"]', (t) => t === '回填部分完成 1/2\u3000跳过 1', 'the partial result', {
    timeout: 30000,
  });
  const errors = await app.execute(`return [...document.querySelectorAll('${DIALOG} .onboard-err')].map((e) => e.textContent);`);
  assert.deepEqual(errors, [`✕ ${taken}：目标文件已存在（未覆盖）：补充_王五.pdf`]);
  assert.equal(readFileSync(caseFile('王五', '补充_王五.pdf'), 'utf8'), 'kept');
  assert.equal(existsSync(caseFile('赵六', '催收记录_赵六.pdf')), true);
  await clickButton(app, '完成', { within: DIALOG });
});
