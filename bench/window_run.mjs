// Whole-batch runs at portfolio scale in the real window, each against its
// bare counterpart. Not a test; run it on an otherwise idle machine, the
// whole script pinned to four cores so that the app, its web process, its
// children and the bare runs all share them:
//
//   make build
//   WRENBY_BIN=build/wrenby taskset -c 0-3 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/window_run.mjs [--sizes 500,2000] [--big 10000] [--rounds 2] \
//     [--big-start page|bridge] [--work DIR (kept)]
//
// It measures:
//   1. "一键跑全部" clicked on the page of a generated batch of each size,
//      from the click to the reply of the page's own run_pipeline call,
//      against `python3 -u -m pipeline` with the same arguments run bare
//      (output folder removed before every run, rounds interleaved); and,
//      during the page's runs, a get_project_root call every 200 ms from
//      the page (round trip, p50/p95/max);
//   2. the big batch run the same way by a freshly started app: time, and
//      the peak resident memory (VmHWM) of the app and of its web process;
//   3. the big batch opened in a freshly started app: from the click on
//      its card's "打开" until the case list shows rows, against
//      `python3 -m atoms.inspect --output O` run bare;
//   4. frame times from requestAnimationFrame, idle and while the case list
//      is scrolled (p50/p95, share over 16.7 ms).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { processesOf, startApp } from '../e2e/lib/app.mjs';
import { overviewCardButton } from '../e2e/lib/page.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const RESOURCES = path.join(ROOT, 'resources');
const { values: opts } = parseArgs({
  options: {
    sizes: { type: 'string', default: '500,2000' },
    big: { type: 'string', default: '10000' },
    rounds: { type: 'string', default: '2' },
    work: { type: 'string', default: '' },
    // "bridge": the big run is started by a run_pipeline call through the
    // page's bridge with no batch open (no refresh follows it), for a page
    // whose refreshes of an open batch pile up during a run.
    'big-start': { type: 'string', default: 'page' },
  },
});
const SIZES = opts.sizes.split(',').filter(Boolean).map(Number);
const BIG = Number(opts.big);
const ROUNDS = Number(opts.rounds);
const work = opts.work || mkdtempSync(path.join(os.tmpdir(), 'wrenby-window-bench-'));
const dataDir = path.join(work, 'data');
const nameOf = (n) => `规模${n}`;
const outputOf = (n) => path.join(dataDir, 'output', nameOf(n));

// ---------------------------------------------------------------- numbers

const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const ms = (v) => `${v.toFixed(0)} ms`;
const sec = (v) => `${(v / 1000).toFixed(2)} s`;

// ---------------------------------------------------------------- bare runs

function childEnv() {
  return { ...process.env, PYTHONPATH: RESOURCES, KESTRELO_DATA_DIR: dataDir, PYTHONUNBUFFERED: '1' };
}

// Runs python3 with `args` in the project root, its output read and dropped
// as the app reads it; answers the wall time in ms.
function bare(args) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn('python3', args, { cwd: RESOURCES, env: childEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.resume();
    child.stderr.resume();
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`${args.join(' ')}: exit ${code}`))));
  });
}

// The module's flags for the arguments the page gave run_pipeline.
function pipelineFlags(a) {
  const flags = ['--batch', a.batch];
  if (a.start) flags.push('--start', a.start);
  if (a.limit !== undefined && a.limit !== null) flags.push('--limit', String(a.limit));
  if (a.onlyFolder) flags.push('--only-folder', a.onlyFolder);
  if (a.end) flags.push('--end', a.end);
  if (a.foldersJson) flags.push('--folders-json', a.foldersJson);
  if (a.resume) flags.push('--resume');
  return flags;
}

// ---------------------------------------------------------------- the page

// Clicks "一键跑全部" and waits for the reply to the page's own run_pipeline
// call; meanwhile asks get_project_root every 200 ms. Answers the run's time,
// its arguments and the round trips.
const RUN_FROM_PAGE = `
  const [done] = arguments;
  let runId = null, runArgs = null, t0 = 0, pingNo = 0;
  const trips = [], sent = new Map();
  const onInvoke = (e) => {
    if (runId !== null) return;
    const msg = JSON.parse(e.detail);
    if (msg.cmd === 'run_pipeline') { runId = msg.id; runArgs = msg.args; }
  };
  const onReply = (e) => {
    const d = e.detail;
    if (d.startsWith('{"id":"bench-ping-')) {
      const msg = JSON.parse(d);
      trips.push(performance.now() - sent.get(msg.id));
      return;
    }
    if (runId === null || !d.slice(0, 48).includes('"id":' + runId + ',')) return;
    const elapsed = performance.now() - t0;
    clearInterval(pinger);
    document.removeEventListener('wrenby:invoke', onInvoke);
    document.removeEventListener('wrenby:reply', onReply);
    const reply = JSON.parse(d);
    done({ elapsed, args: runArgs, ok: reply.ok, error: reply.error, trips });
  };
  document.addEventListener('wrenby:invoke', onInvoke);
  document.addEventListener('wrenby:reply', onReply);
  const pinger = setInterval(() => {
    const id = 'bench-ping-' + ++pingNo;
    sent.set(id, performance.now());
    document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'get_project_root', args: {} }) }));
  }, 200);
  const start = () => {
    const button = [...document.querySelectorAll('[data-testid="run-controls"] button')].find((b) => b.textContent.trim() === '一键跑全部');
    if (!button || button.disabled) return setTimeout(start, 20);
    t0 = performance.now();
    button.click();
  };
  start();`;

// Clicks the element and waits until the case list shows rows of all `n` cases.
const OPEN_FROM_CARD = `
  const [button, n, done] = arguments;
  const t0 = performance.now();
  button.click();
  const check = () => {
    const title = document.querySelector('.case-list-title')?.textContent;
    if (title === '案件（' + n + '）' && document.querySelector('.case-row')) done(performance.now() - t0);
    else requestAnimationFrame(check);
  };
  check();`;

// Frame-to-frame times for `ms`, the case list scrolled by `step` px a frame (0: idle).
const FRAMES = `
  const [ms, step, done] = arguments;
  const body = document.querySelector('.case-list-body');
  const times = [];
  let last = null;
  const t0 = performance.now();
  const frame = (now) => {
    if (last !== null) times.push(now - last);
    last = now;
    if (step) {
      body.scrollTop += step;
      if (body.scrollTop + body.clientHeight >= body.scrollHeight - 1) body.scrollTop = 0;
    }
    if (now - t0 < ms) requestAnimationFrame(frame);
    else done(times);
  };
  requestAnimationFrame(frame);`;

// The suite's close removes the data directory; the batches here outlive
// one start of the app, so this close ends the session and keeps it.
async function closeKeepingData(app) {
  try {
    await fetch(`${app.base}/session/${app.session}`, { method: 'DELETE' });
  } catch {
    // the driver may be gone already
  }
  app.driver.kill('SIGTERM');
  await new Promise((r) => (app.driver.exitCode !== null ? r() : app.driver.once('exit', r)));
  while (processesOf(dataDir).length > 0) await new Promise((r) => setTimeout(r, 50));
}

// `fresh`: with a page storage of its own, so no batch tab is restored.
async function launch({ fresh = false } = {}) {
  const env = { STANDIN_AUTOLOGIN: '1' };
  if (fresh) env.XDG_DATA_HOME = mkdtempSync(path.join(work, 'xdg-'));
  const app = await startApp({ env, dataDir });
  app.close = () => closeKeepingData(app);
  await app.waitForElement('[data-testid="main-view"]');
  await app.cmd('POST', '/timeouts', { script: 3_600_000 });
  return app;
}

async function openBatch(app, n) {
  await app.click(await app.find('.sidebar-nav-item'));
  const button = await overviewCardButton(app, nameOf(n), '打开');
  return app.executeAsync(OPEN_FROM_CARD, [{ 'element-6066-11e4-a52e-4f735466cecf': button }, n]);
}

// What a run wrote into the output folder; the console log the app keeps
// there stays.
function removeOutput(n) {
  let entries = [];
  try {
    entries = readdirSync(outputOf(n));
  } catch {
    return;
  }
  for (const e of entries) if (e !== 'log') rmSync(path.join(outputOf(n), e), { recursive: true, force: true });
}

// The bytes of the console logs of every batch, to see when the page has
// written the last lines of a run.
function logBytes() {
  let total = 0;
  const walk = (dir) => {
    let entries = [];
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else total += statSync(p, { throwIfNoEntry: false })?.size ?? 0;
    }
  };
  for (const batch of readdirSync(path.join(dataDir, 'output'))) walk(path.join(dataDir, 'output', batch, 'log'));
  return total;
}

// Until the app is quiet: no child of it runs (the refreshes after a run
// have ended) and the console logs have stopped growing for half a second.
async function quiet() {
  const busy = () => processesOf(dataDir).some((p) => comm(p).startsWith('python'));
  let last = -1;
  let still = 0;
  while (still < 5) {
    await new Promise((r) => setTimeout(r, 100));
    const now = logBytes();
    still = busy() || now !== last ? 0 : still + 1;
    last = now;
  }
}

async function runFromPage(app, n) {
  await quiet();
  removeOutput(n);
  const r = await app.executeAsync(RUN_FROM_PAGE);
  if (!r.ok) throw new Error(`the page's run of ${n} cases failed: ${r.error}`);
  return r;
}

async function runBare(args, n) {
  await quiet();
  removeOutput(n);
  return bare(['-u', '-m', 'pipeline', ...pipelineFlags(args)]);
}

// ---------------------------------------------------------------- memory

function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}
const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
const parentOf = (pid) => Number(/^PPid:\s+(\d+)/m.exec(status(pid))?.[1] ?? 0);

// The app's process and its web process (a child of the app).
function appProcesses() {
  const app = processesOf(dataDir).find((p) => comm(p) === 'wrenby');
  const web = readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .map(Number)
    .find((p) => comm(p).startsWith('WebKitWebProces') && parentOf(p) === app);
  return { app, web };
}

// ---------------------------------------------------------------- main

function makeBatch(n) {
  const r = spawnSync('python3', [path.join(ROOT, 'bench', 'make_batch.py'), '--cases', String(n), '--dir', path.join(work, `p${n}`), '--name', nameOf(n)], {
    env: childEnv(),
    stdio: 'inherit',
  });
  if (r.status !== 0) throw new Error(`make_batch ${n} failed`);
}

mkdirSync(dataDir, { recursive: true });
console.log(`cores: ${os.cpus().length}; work folder ${work}`);
console.log('pinning: run the script under taskset; this process is allowed:', readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s+(.*)$/m)[1]);
for (const n of [...SIZES, ...(BIG ? [BIG] : [])]) makeBatch(n);

// 1. page against bare, interleaved
if (SIZES.length) {
  const app = await launch();
  try {
    for (const n of SIZES) {
      await openBatch(app, n);
      const page = [], bareRuns = [], trips = [];
      for (let round = 0; round < ROUNDS; round++) {
        const r = await runFromPage(app, n);
        page.push(r.elapsed);
        trips.push(...r.trips);
        bareRuns.push(await runBare(r.args, n));
      }
      const ratio = median(page) / median(bareRuns);
      console.log(
        `${n} cases: page ${sec(median(page))} [${page.map(sec).join(', ')}], bare ${sec(median(bareRuns))} [${bareRuns.map(sec).join(', ')}], page/bare ${ratio.toFixed(2)}x`,
      );
      console.log(
        `  get_project_root every 200 ms during the page's runs: ${trips.length} calls, p50 ${ms(median(trips))}, p95 ${ms(quantile(trips, 0.95))}, max ${ms(Math.max(...trips))}`,
      );
    }
  } finally {
    await app.close();
  }
}

if (BIG) {
  // 2. the big batch run end to end by a fresh app
  let args;
  {
    const fromPage = opts['big-start'] === 'page';
    const app = await launch({ fresh: !fromPage });
    try {
      let r;
      if (fromPage) {
        await openBatch(app, BIG);
        r = await runFromPage(app, BIG);
      } else {
        await quiet();
        removeOutput(BIG);
        const a = { batch: nameOf(BIG), start: 'extract' };
        const t0 = performance.now();
        const reply = await app.invoke('run_pipeline', a);
        if (!reply.ok) throw new Error(`the run of ${BIG} cases failed: ${reply.error}`);
        r = { elapsed: performance.now() - t0, args: a, trips: [] };
      }
      args = r.args;
      console.log(`${BIG} cases started ${fromPage ? 'from the page' : 'through the bridge, no batch open'}`);
      const { app: appPid, web } = appProcesses();
      const a = status(appPid), w = status(web);
      console.log(
        `${BIG} cases run by the app: ${sec(r.elapsed)}; peak memory: app ${(field(a, 'VmHWM') / 1024).toFixed(0)} MB (now ${(field(a, 'VmRSS') / 1024).toFixed(0)} MB), ` +
          `web process ${(field(w, 'VmHWM') / 1024).toFixed(0)} MB (now ${(field(w, 'VmRSS') / 1024).toFixed(0)} MB)`,
      );
      const trips = r.trips;
      if (trips.length) console.log(`  get_project_root during it: p50 ${ms(median(trips))}, p95 ${ms(quantile(trips, 0.95))}, max ${ms(Math.max(...trips))}`);
    } finally {
      await app.close();
    }
  }
  const bareBig = await runBare(args, BIG);
  console.log(`  the same run bare: ${sec(bareBig)}`);

  // 3. and 4. the processed big batch opened in a fresh app, then scrolled
  const opens = [], inspections = [];
  for (let round = 0; round < ROUNDS; round++) {
    const app = await launch();
    try {
      opens.push(await openBatch(app, BIG));
      if (round === ROUNDS - 1) {
        const idle = await app.executeAsync(FRAMES, [3000, 0]);
        const scrolled = await app.executeAsync(FRAMES, [5000, 40]);
        for (const [what, t] of [['idle', idle], ['scrolling', scrolled]]) {
          const over = t.filter((v) => v > 16.7).length / t.length;
          console.log(`  frames ${what}: ${t.length}, p50 ${median(t).toFixed(1)} ms, p95 ${quantile(t, 0.95).toFixed(1)} ms, ${(over * 100).toFixed(0)}% over 16.7 ms`);
        }
      }
    } finally {
      await app.close();
    }
    inspections.push(await bare(['-u', '-m', 'atoms.inspect', '--output', outputOf(BIG)]));
  }
  console.log(
    `${BIG} cases opened: click to rows ${sec(median(opens))} [${opens.map(sec).join(', ')}], bare inspection ${sec(median(inspections))} [${inspections.map(sec).join(', ')}], ratio ${(median(opens) / median(inspections)).toFixed(2)}x`,
  );
}
if (!opts.work) rmSync(work, { recursive: true, force: true });
