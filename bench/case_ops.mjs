// Work on every case of a large batch, started through the page's bridge
// the way the page's own wrappers call it, each against the same module runs
// the app made, run bare in turn (program, environment and working folder
// read from /proc while the app's child ran; arguments from the stand-in's
// call log):
//   - shared files: two outside files copied into every case (fileops_plan
//     with the shared-files operation, then the timed fileops_apply);
//   - an organiser rename: "把所有案件的诉状改名为 诉状_姓名" through
//     fileops_chat and fileops_plan, then the timed fileops_apply;
//   - a cloud upload of the batch (run_filing_upload_batch) to a local filing
//     service, also against a Python http.client loop that sends the same
//     files on one connection (bench/upload_loop.py).
// What an apply did is undone before the bare runs and after them, so both
// sides find the same files. Not a test; run it on two cores:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/case_ops.mjs [--sizes 2000,10000] [--upload 2000] [--rounds 5] [--work DIR]
//
// (`--sizes ''` leaves the shared files and the rename out.) Each round is
// one pair, its sides run in turn and printed with the machine's load.
// Goals: each ≤ 1.5x its module runs bare; the upload ≤ 2x the http.client loop.
// These need the lists of a large batch to reach the module (a list above
// 128 KiB does not fit one argument) and the upload's one connection.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startFilingServer } from '../e2e/lib/filing_server.mjs';
import {
  ROOT,
  bare,
  callLines,
  launch,
  list,
  loadNow,
  makeBatch,
  median,
  nameOf,
  openBatch,
  outputOf,
  printSetting,
  quiet,
  ratio,
  runOnce,
  sec,
  watchLaunches,
  workFolder,
} from './lib/window.mjs';

const { values: opts } = parseArgs({
  options: {
    sizes: { type: 'string', default: '2000,10000' },
    upload: { type: 'string', default: '2000' },
    rounds: { type: 'string', default: '5' },
    work: { type: 'string', default: '' },
  },
});
const SIZES = opts.sizes.split(',').filter(Boolean).map(Number);
const UPLOAD = Number(opts.upload);
const ROUNDS = Number(opts.rounds);
const { work, dataDir, done } = workFolder(opts.work);
const callLog = path.join(work, 'calls.jsonl');

// A call through the page's bridge that must succeed; answers its value and time.
async function timedCall(app, cmd, args) {
  const t0 = performance.now();
  const r = await app.invoke(cmd, args);
  const elapsed = performance.now() - t0;
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  if (r.value && r.value.ok === false) throw new Error(`${cmd}: ${r.value.error}`);
  return { value: r.value, elapsed };
}

// Runs `work` with the app's children of `module` watched and the call log
// followed: its answer, and the module runs it made with their launch.
async function recorded(module, work) {
  await quiet(dataDir);
  const from = callLines(callLog).length;
  const watch = watchLaunches(dataDir, module, { everyMs: 20, once: true });
  const answer = await work();
  watch.stop();
  const [launched] = watch.launches();
  const runs = callLines(callLog, from).filter((c) => c[0] === module);
  if (!launched) throw new Error(`no ${module} child was seen`);
  return { ...answer, runs, launched };
}

// The module runs again, bare, one after the other; their total time.
async function replay(launched, runs) {
  await quiet(dataDir);
  let total = 0;
  for (const run of runs) total += await bare(launched, [launched.argv[0], '-u', '-m', ...run]);
  return total;
}

// Undoes what the applied actions did: a move goes back, a copy goes.
function undo(actions) {
  for (const a of [...actions].reverse()) {
    if (a.status !== 'ok' || !a.dst) continue;
    if (a.move) {
      if (existsSync(a.dst)) renameSync(a.dst, a.src);
    } else {
      rmSync(a.dst, { force: true });
    }
  }
}

async function applyBench(app, n, what, planOf) {
  const page = [], bareRuns = [];
  let runs = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const actions = (await planOf()).filter((a) => a.status === 'ok');
    if (actions.length === 0) throw new Error(`${what}: nothing to do`);
    const r = await recorded('atoms.fileops', () =>
      timedCall(app, 'fileops_apply', { batch: nameOf(n), actions: JSON.stringify(actions) }),
    );
    page.push(r.elapsed);
    runs = r.runs.length;
    undo(actions);
    bareRuns.push(await replay(r.launched, r.runs));
    undo(actions);
    console.log(
      `  pair ${round + 1}: page ${sec(page[round])}, bare ${sec(bareRuns[round])}, ` +
        `page/bare ${ratio(page[round], bareRuns[round])}; load ${loadNow()}`,
    );
  }
  console.log(
    `${what}, ${n} cases: page ${sec(median(page))} ${list(page)}, its ${runs} module run(s) bare ${sec(median(bareRuns))} ` +
      `${list(bareRuns)}, page/bare ${ratio(median(page), median(bareRuns))} (goal ≤ 1.5x)`,
  );
}

function sharedFiles() {
  const folder = path.join(work, 'shared');
  mkdirSync(folder, { recursive: true });
  const files = { 附件1: path.join(folder, '营业执照副本.pdf'), 附件2: path.join(folder, '债权转让公告.pdf') };
  for (const [i, file] of Object.values(files).entries()) writeFileSync(file, Buffer.alloc(40_000 + i * 7_000, 37));
  return files;
}

async function fileopsBench(app, n) {
  await openBatch(app, n);
  const files = sharedFiles();
  const share = { type: '复制到各案件', sources: Object.keys(files), value: '', 证明事项: '' };
  await applyBench(app, n, 'shared files', async () => {
    const plan = await timedCall(app, 'fileops_plan', {
      batch: nameOf(n),
      operations: JSON.stringify([share]),
      files: JSON.stringify(files),
      targets: null,
    });
    return plan.value.actions;
  });
  const folders = await timedCall(app, 'list_cases', { casesDir: path.join(work, `p${n}`, 'cases') });
  await applyBench(app, n, 'organiser rename', async () => {
    const chat = await timedCall(app, 'fileops_chat', {
      batch: nameOf(n),
      message: '把所有案件的诉状改名为 诉状_姓名',
      history: '[]',
      files: null,
      folders: JSON.stringify(folders.value),
    });
    const operations = chat.value.operations.filter((op) => op['域'] === '文件');
    const plan = await timedCall(app, 'fileops_plan', {
      batch: nameOf(n),
      operations: JSON.stringify(operations),
      files: null,
      targets: null,
    });
    return plan.value.actions;
  });
}

// ---------------------------------------------------------------- upload

function runText(argv, env) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.resume();
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`${argv[1]}: exit ${code}`))));
  });
}

async function uploadBench(app, n) {
  const output = outputOf(dataDir, n);
  const dash = await timedCall(app, 'inspect_dashboard', { output });
  const PACKAGE = `PKG-BENCH-${n}`;
  const TOKEN = 'tok-bench-5e1f';
  const items = dash.value.cases.map((c, i) => {
    const index = JSON.parse(readFileSync(path.join(output, 'files', c.party_id, 'index.json'), 'utf8'));
    return { id: `CI-${i + 1}`, customer_no: '', contract_no: '', case_code: String(index['案件识别码'] || c.party_id), pid: c.party_id };
  });
  const server = await startFilingServer({ [PACKAGE]: items.map(({ pid: _pid, ...item }) => item) });
  const itemOf = new Map(items.map((i) => [i.id, i.pid]));
  try {
    await timedCall(app, 'save_filing_config', {
      payload: JSON.stringify({ base_url: server.url, match_by: '案件识别码', token: TOKEN }),
    });
    await timedCall(app, 'save_filing_batch_config', { batch: nameOf(n), payload: JSON.stringify({ case_package_id: PACKAGE }) });
    const page = [], bareRuns = [], loops = [];
    let runs = 0, sent = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const before = server.uploads.length;
      const r = await recorded('atoms.filing', () => timedCall(app, 'run_filing_upload_batch', { batch: nameOf(n), casePackageId: null }));
      page.push(r.elapsed);
      runs = r.runs.length;
      const uploads = server.uploads.slice(before);
      sent = uploads.length;
      bareRuns.push(await replay(r.launched, r.runs));
      const plan = uploads.map((u) => [u.caseitem, path.join(output, 'files', itemOf.get(u.caseitem), u.name)]);
      const planFile = path.join(work, 'upload-plan.json');
      writeFileSync(planFile, JSON.stringify(plan));
      await quiet(dataDir);
      loops.push(
        await runText([r.launched.argv[0], path.join(ROOT, 'bench', 'upload_loop.py'), server.url, TOKEN, PACKAGE, planFile], r.launched.env),
      );
      console.log(
        `  pair ${round + 1}: page ${sec(page[round])}, module bare ${sec(bareRuns[round])}, loop ${sec(loops[round])}, ` +
          `page/bare ${ratio(page[round], bareRuns[round])}, page/loop ${ratio(page[round], loops[round])}; load ${loadNow()}`,
      );
    }
    console.log(
      `cloud upload, ${n} cases (${sent} files): page ${sec(median(page))} ${list(page)}, its ${runs} module run(s) bare ` +
        `${sec(median(bareRuns))} ${list(bareRuns)}, page/bare ${ratio(median(page), median(bareRuns))} (goal ≤ 1.5x)`,
    );
    console.log(
      `  an http.client loop on one connection: ${sec(median(loops))} ${list(loops)}, ` +
        `page/loop ${ratio(median(page), median(loops))}, median of the pairs' ${median(page.map((p, i) => p / loops[i])).toFixed(2)}x (goal ≤ 2x)`,
    );
  } finally {
    await server.close();
  }
}

printSetting(work);
const all = [...new Set([...SIZES, ...(UPLOAD ? [UPLOAD] : [])])];
for (const n of all) {
  makeBatch(work, dataDir, n);
  if (!existsSync(path.join(outputOf(dataDir, n), '.pipeline', 'run.json'))) {
    console.log(`processing ${n} cases once (a whole-batch run from the page) ...`);
    await runOnce(work, dataDir, n);
  }
}
const app = await launch(work, dataDir, { env: { STANDIN_CALL_LOG: callLog } });
try {
  for (const n of SIZES) await fileopsBench(app, n);
  if (UPLOAD) await uploadBench(app, UPLOAD);
} finally {
  await app.close();
  done();
}
