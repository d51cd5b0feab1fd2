// How long the window's main thread is held, and how a dashboard reload
// compares with its module run bare. Not a test; pin the whole script, so
// that the app, its web process, its children and the bare runs share the
// same two cores:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/main_hold.mjs [--sizes 2000,10000] [--run 10000] \
//     [--rounds 5] [--work DIR (kept)]
//
// It measures, with the app's main-loop watch on (WRENBY_MAIN_HOLD_LOG):
//   1. "一键跑全部" of a generated --run-case batch from the page: the longest
//      hold of the main thread during the run (the run also processes the
//      batch, so its dashboard is full);
//   2. for each size, a reload of the open batch's dashboard as the page
//      makes it when a run's event asks for one (the changes since the
//      page's copy; each round after the first waits as long as the page
//      waits between such reloads, twenty times the last one's time): from
//      the page's first call of it to the first frame after it has the
//      dashboard and the case folders, against
//      `atoms.inspect --output O` run bare (the interpreter, environment and
//      working folder the app gives its child), rounds interleaved; the
//      longest hold of the main thread during the reloads; and a
//      get_project_root call every 100 ms meanwhile (p50/p95/max); the
//      page's long tasks in the run and in the reloads (bench/lib/page_probe.mjs).
// Each reload and its bare run are a pair, printed with the load beside it.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startApp } from '../e2e/lib/app.mjs';
import { overviewCardButton } from '../e2e/lib/page.mjs';
import { PROBE_START, PROBE_STOP, shownLongTasks } from './lib/page_probe.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const RESOURCES = path.join(ROOT, 'resources');
const INTERPRETER = path.join(RESOURCES, 'python-env', 'macos', 'bin', 'python3');
const { values: opts } = parseArgs({
  options: {
    sizes: { type: 'string', default: '2000,10000' },
    run: { type: 'string', default: '10000' },
    rounds: { type: 'string', default: '5' },
    work: { type: 'string', default: '' },
  },
});
const SIZES = opts.sizes.split(',').filter(Boolean).map(Number);
const RUN = Number(opts.run);
const ROUNDS = Number(opts.rounds);
const work = opts.work || mkdtempSync(path.join(os.tmpdir(), 'wrenby-hold-bench-'));
// Folders of its own: the app's close removes its data folder, which must
// never be the one the other window benchmarks keep in a shared work folder.
const dataDir = path.join(work, 'hold-data');
const holdLog = path.join(work, 'main-holds.txt');
const nameOf = (n) => `规模${n}`;
const outputOf = (n) => path.join(dataDir, 'output', nameOf(n));

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const median = (v) => quantile(v, 0.5);
const ms = (v) => `${v.toFixed(0)} ms`;
const now = () => process.hrtime.bigint(); // CLOCK_MONOTONIC, as the app's watch
const loadNow = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// ---------------------------------------------------------------- the app's environment

// What the app's child gets: the driver's environment with the app's own
// additions (e2e/lib/app.mjs), then what the runner sets for Python.
const APP_ENV = { STANDIN_AUTOLOGIN: '1', WRENBY_MAIN_HOLD_LOG: holdLog };
function childEnv() {
  const { GTK_USE_PORTAL: _runner, PYTHONPATH: _p, PYTHONUTF8: _u, ...inherited } = process.env;
  return {
    ...inherited,
    GTK_USE_PORTAL: '1',
    KESTRELO_DATA_DIR: dataDir,
    XDG_DATA_HOME: path.join(dataDir, 'xdg-data'),
    ...APP_ENV,
    PYTHONPATH: RESOURCES,
    PYTHONUTF8: '1',
  };
}

// The module run as the app runs it; answers the wall time in ms.
function bare(args) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(INTERPRETER, ['-u', '-m', ...args], { cwd: RESOURCES, env: childEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.resume();
    child.stderr.resume();
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`${args.join(' ')}: exit ${code}`))));
  });
}

// ---------------------------------------------------------------- main-thread holds

// The holds that ended in [from, to] (ns on CLOCK_MONOTONIC): the longest in
// ms, the main thread's own processor time in it, how many passed 16 ms, and
// the longest processor time of any one hold (its own work, apart from its
// waits for a processor on a busy machine).
function holdsBetween(from, to) {
  const text = existsSync(holdLog) ? readFileSync(holdLog, 'utf8') : '';
  const h = { longest: 0, longestCpu: 0, over: 0, mostCpu: 0 };
  for (const line of text.split('\n')) {
    const [end, hold, cpu] = line.split(' ').map((v) => (v ? BigInt(v) : null));
    if (end === null || hold === null || end < from || end > to) continue;
    const wall = Number(hold) / 1e6;
    const own = cpu === null || cpu === undefined ? NaN : Number(cpu) / 1e6;
    if (wall > h.longest) Object.assign(h, { longest: wall, longestCpu: own });
    h.mostCpu = Math.max(h.mostCpu, own);
    if (wall > 16) h.over += 1;
  }
  return h;
}

const merge = (a, b) =>
  b.longest > a.longest ? { ...b, over: a.over + b.over, mostCpu: Math.max(a.mostCpu, b.mostCpu) } : { ...a, over: a.over + b.over, mostCpu: Math.max(a.mostCpu, b.mostCpu) };
const shownHolds = (h) =>
  `longest main-thread hold ${h.longest.toFixed(1)} ms (${h.longestCpu.toFixed(1)} ms of it on a processor), ${h.over} over 16 ms; ` +
  `most processor time in one hold ${h.mostCpu.toFixed(1)} ms`;

// ---------------------------------------------------------------- the page

// A reload as a run's event asks for it, timed from the page's first call of
// it to the first frame after both its dashboard (the changes since the
// page's copy, or the whole) and the case folders beside it have landed; a
// get_project_root call every 100 ms meanwhile. The folders are asked for
// beside the dashboard's read when the batch's cases folder is known, else
// once the dashboard is in, so either call may come first.
const RELOAD = `
  const [done] = arguments;
  const trips = [], sent = new Map();
  let pings = 0, dashId = null, listId = null, t0 = 0, tDash = 0;
  const landed = new Set();
  const onInvoke = (e) => {
    const msg = JSON.parse(e.detail);
    const dashboard = msg.cmd === 'inspect_dashboard' || msg.cmd === 'inspect_dashboard_changes';
    if (dashboard && dashId === null) dashId = msg.id;
    else if (msg.cmd === 'list_cases' && listId === null) listId = msg.id;
    else return;
    if (t0 === 0) t0 = performance.now();
  };
  const finish = () => {
    clearInterval(pinger);
    document.removeEventListener('wrenby:invoke', onInvoke);
    document.removeEventListener('wrenby:reply', onReply);
    document.removeEventListener('wrenby:reply-part', onPart);
    done({ elapsed: performance.now() - t0, dashboard: tDash - t0, trips });
  };
  const land = (id) => {
    if (landed.has(id)) return;
    landed.add(id);
    if (id === dashId) tDash = performance.now();
    if (dashId !== null && listId !== null && landed.has(dashId) && landed.has(listId))
      requestAnimationFrame(() => requestAnimationFrame(finish));
  };
  const idIn = (head) => [dashId, listId].find((id) => id !== null && head.includes('"id":' + id + ','));
  const onReply = (e) => {
    const head = e.detail.slice(0, 64);
    if (head.startsWith('{"id":"hold-ping-')) {
      const msg = JSON.parse(e.detail);
      trips.push(performance.now() - sent.get(msg.id));
      return;
    }
    const id = idIn(head);
    if (id !== undefined) land(id);
  };
  // A long reply comes as pieces (src/lib/reply_pieces.hpp), each the piece
  // itself or its JSON text: the first names the call, and the message is
  // whole once the ops that begin something have all ended.
  const tokens = new Map();
  const onPart = (e) => {
    const [token, , ...ops] = typeof e.detail === 'string' ? JSON.parse(e.detail) : e.detail;
    let piece = tokens.get(token);
    if (piece === undefined) {
      const named = ops.find(([op, arg]) => op === 'm' && arg && 'id' in arg);
      const id = named && [dashId, listId].find((i) => i !== null && i === named[1].id);
      if (id === undefined) return;
      piece = { id, depth: 0 };
      tokens.set(token, piece);
    }
    for (const [op] of ops) piece.depth += op === 'c' ? -1 : op === 'o' || op === 'a' || op === 's' ? 1 : 0;
    if (piece.depth === 0) land(piece.id);
  };
  document.addEventListener('wrenby:invoke', onInvoke);
  document.addEventListener('wrenby:reply', onReply);
  document.addEventListener('wrenby:reply-part', onPart);
  const pinger = setInterval(() => {
    const id = 'hold-ping-' + ++pings;
    sent.set(id, performance.now());
    document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'get_project_root', args: {} }) }));
  }, 100);
  const payload = 'PROGRESS ' + JSON.stringify({ party_id: 'bench-reload' });
  document.dispatchEvent(new CustomEvent('wrenby:events', { detail: JSON.stringify([['atom:log', payload]]) }));`;

// Clicks "一键跑全部" and waits for the reply to the page's run_pipeline call.
const RUN_ALL = `
  const [done] = arguments;
  let runId = null;
  const onInvoke = (e) => {
    const msg = JSON.parse(e.detail);
    if (msg.cmd === 'run_pipeline' && runId === null) runId = msg.id;
  };
  const onReply = (e) => {
    if (runId === null || !e.detail.slice(0, 48).includes('"id":' + runId + ',')) return;
    document.removeEventListener('wrenby:invoke', onInvoke);
    document.removeEventListener('wrenby:reply', onReply);
    const reply = JSON.parse(e.detail);
    done({ ok: reply.ok, error: reply.error });
  };
  document.addEventListener('wrenby:invoke', onInvoke);
  document.addEventListener('wrenby:reply', onReply);
  const start = () => {
    const button = [...document.querySelectorAll('[data-testid="run-controls"] button')].find((b) => b.textContent.trim() === '一键跑全部');
    if (!button || button.disabled) return setTimeout(start, 20);
    button.click();
  };
  start();`;

// Opens the batch from its overview card and waits until its rows show.
const OPENED = `
  const [n, done] = arguments;
  const check = () => {
    const title = document.querySelector('.case-list-title')?.textContent;
    if (title === '案件（' + n + '）' && document.querySelector('.case-row')) done(true);
    else requestAnimationFrame(check);
  };
  check();`;

async function openBatch(app, n) {
  await app.click(await app.find('.sidebar-nav-item'));
  await app.click(await overviewCardButton(app, nameOf(n), '打开'));
  await app.executeAsync(OPENED, [n]);
}

// ---------------------------------------------------------------- main

function makeBatch(n) {
  const r = spawnSync(INTERPRETER, [path.join(ROOT, 'bench', 'make_batch.py'), '--cases', String(n), '--dir', path.join(work, `hold-p${n}`), '--name', nameOf(n)], {
    env: childEnv(),
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error(`make_batch ${n} failed`);
}

mkdirSync(dataDir, { recursive: true });
console.log(`cores: ${os.cpus().length}; allowed here: ${readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s+(.*)$/m)[1]}; load average ${os.loadavg()[0].toFixed(0)}; work folder ${work}`);
const sizes = [...new Set([...SIZES, ...(RUN ? [RUN] : [])])];
// The suite's close removes the data folder, so every start makes its batches anew.
for (const n of sizes) makeBatch(n);

const app = await startApp({ env: APP_ENV, dataDir });
try {
  await app.waitForElement('[data-testid="main-view"]');
  await app.cmd('POST', '/timeouts', { script: 3_600_000 });

  if (RUN) {
    await openBatch(app, RUN);
    const from = now();
    const t0 = performance.now();
    await app.execute(PROBE_START, [0]);
    const r = await app.executeAsync(RUN_ALL);
    const to = now();
    const probe = await app.execute(PROBE_STOP);
    if (!r.ok) throw new Error(`the run of ${RUN} cases failed: ${r.error}`);
    console.log(`${RUN}-case run from the page: ${ms(performance.now() - t0)}; ${shownHolds(holdsBetween(from, to))}; ${shownLongTasks([probe])}`);
  }

  for (const n of SIZES) {
    // A size the run above did not process is processed bare first.
    if (n !== RUN && !existsSync(path.join(outputOf(n), 'files'))) await bare(['pipeline', '--batch', nameOf(n), '--start', 'extract']);
    await openBatch(app, n);
    const reloads = [], dashboards = [], bares = [], trips = [], probes = [];
    let holds = { longest: 0, longestCpu: 0, over: 0, mostCpu: 0 };
    for (let round = 0; round < ROUNDS; round++) {
      const from = now();
      await app.execute(PROBE_START, [0]);
      const r = await app.executeAsync(RELOAD);
      probes.push(await app.execute(PROBE_STOP));
      holds = merge(holds, holdsBetween(from, now()));
      reloads.push(r.elapsed);
      dashboards.push(r.dashboard);
      trips.push(...r.trips);
      bares.push(await bare(['atoms.inspect', '--output', outputOf(n)]));
      const late = probes[probes.length - 1].late;
      console.log(
        `  pair ${round + 1}: page ${ms(r.elapsed)}, bare ${ms(bares[bares.length - 1])}, ` +
          `ratio ${(r.elapsed / bares[bares.length - 1]).toFixed(2)}x, ping p95 ${ms(quantile(r.trips, 0.95))}, ` +
          `${late.length} long tasks; load ${loadNow()}`,
      );
    }
    const size = spawnSync(INTERPRETER, ['-m', 'atoms.inspect', '--output', outputOf(n)], { cwd: RESOURCES, env: childEnv(), maxBuffer: 1 << 30 }).stdout.length;
    console.log(
      `${n}-case dashboard reload (${(size / 1e6).toFixed(1)} MB): page ${ms(median(reloads))} [${reloads.map(ms).join(', ')}] ` +
        `(the dashboard's reply ${ms(median(dashboards))}), bare ${ms(median(bares))} [${bares.map(ms).join(', ')}], ` +
        `ratio ${(median(reloads) / median(bares)).toFixed(2)}x`,
    );
    console.log(`  ${shownHolds(holds)}; get_project_root every 100 ms: ${trips.length} calls, p50 ${ms(median(trips))}, p95 ${ms(quantile(trips, 0.95))}, max ${ms(Math.max(...trips))}; ${shownLongTasks(probes)}`);
  }
} finally {
  await app.close().catch(() => {});
}
if (!opts.work) rmSync(work, { recursive: true, force: true });
