// What the window benchmarks share: generated batches, the app started and
// closed with its data kept, the launch of the app's own children copied for
// the bare runs, process and memory readings, and a few figures.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { processesOf, startApp } from '../../e2e/lib/app.mjs';
import { overviewCardButton } from '../../e2e/lib/page.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const RESOURCES = path.join(ROOT, 'resources');
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---------------------------------------------------------------- figures

export const quantile = (values, q) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
export const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const mid = Math.floor(s.length / 2);
  return s.length === 0 ? NaN : s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
export const ms = (v) => `${v.toFixed(0)} ms`;
export const sec = (v) => `${(v / 1000).toFixed(2)} s`;
export const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
export const list = (v, f = sec) => `[${v.map(f).join(', ')}]`;

// The machine's load averages now (1, 5 and 15 minutes), printed beside
// each pair: on a shared machine they tell a quiet pair from a busy one.
export const loadNow = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The machine and the cores this benchmark may use; the command runs under
// taskset, and everything it starts inherits the same cores.
export function printSetting(work) {
  const allowed = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s+(.*)$/m)[1];
  console.log(`machine: ${os.cpus().length} cores, load ${loadNow()}; this run on cores ${allowed}; work folder ${work}`);
}

// ---------------------------------------------------------------- the work folder

// A work folder with a data directory; kept when given, else removed by done().
export function workFolder(given) {
  const work = given || mkdtempSync(path.join(os.tmpdir(), 'wrenby-bench-'));
  const dataDir = path.join(work, 'data');
  mkdirSync(dataDir, { recursive: true });
  return { work, dataDir, done: () => given || rmSync(work, { recursive: true, force: true }) };
}

export const nameOf = (n) => `规模${n}`;

// Makes the generated batch of `n` cases once (kept in the work folder).
export function makeBatch(work, dataDir, n, extra = []) {
  const folder = path.join(work, `p${n}`);
  if (existsSync(path.join(folder, 'made'))) return folder;
  rmSync(folder, { recursive: true, force: true });
  const r = spawnSync(
    '/usr/bin/python3',
    [path.join(ROOT, 'bench', 'make_batch.py'), '--cases', String(n), '--dir', folder, '--name', nameOf(n), ...extra],
    { env: { ...process.env, KESTRELO_DATA_DIR: dataDir }, stdio: 'inherit' },
  );
  if (r.status !== 0) throw new Error(`make_batch ${n} failed`);
  spawnSync('touch', [path.join(folder, 'made')]);
  return folder;
}

export function outputOf(dataDir, n) {
  return path.join(dataDir, 'output', nameOf(n));
}

// What a run wrote into the output folder; the console log the app keeps
// there stays.
export function removeOutput(dataDir, n) {
  let entries = [];
  try {
    entries = readdirSync(outputOf(dataDir, n));
  } catch {
    return;
  }
  for (const e of entries) if (e !== 'log') rmSync(path.join(outputOf(dataDir, n), e), { recursive: true, force: true });
}

// ---------------------------------------------------------------- processes

export function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}
export const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
export const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};
const parentOf = (pid) => Number(/^PPid:\s+(\d+)/m.exec(status(pid))?.[1] ?? 0);

// The app's process and its web process (a child of the app).
export function appProcesses(dataDir) {
  const app = processesOf(dataDir).find((p) => comm(p) === 'wrenby');
  const web = readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .map(Number)
    .find((p) => comm(p).startsWith('WebKitWebProces') && parentOf(p) === app);
  return { app, web };
}

// Processor time (user + system, in ms) of a process itself and of its
// children it has waited for.
export function cpuOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ').map(Number);
    const tick = 1000 / 100;
    return { self: (f[11] + f[12]) * tick, children: (f[13] + f[14]) * tick };
  } catch {
    return { self: NaN, children: NaN };
  }
}

export const mib = (kb) => `${(kb / 1024).toFixed(0)} MiB`;

// How a running child was started: program, arguments, environment and
// working folder, read from /proc while it runs; null once it has gone.
function launchOf(pid) {
  try {
    const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1);
    // Still the app's launcher, before it becomes the program: looked at again later.
    if (path.basename(argv[0] ?? '') === 'wrenby-child-launcher') return null;
    const env = {};
    for (const entry of readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')) {
      const eq = entry.indexOf('=');
      if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
    }
    return { argv, env, cwd: readlinkSync(`/proc/${pid}/cwd`) };
  } catch {
    return null;
  }
}

// Watches the app's Python children of `module` until stop(), or until the
// first is seen with `once`: answers the launch of each one seen, in order.
// Reading /proc costs time on the cores the app runs on, so not too often.
export function watchLaunches(dataDir, module, { everyMs = 50, once = false } = {}) {
  const seen = new Map();
  const timer = setInterval(() => {
    for (const pid of processesOf(dataDir, module)) {
      if (seen.has(pid)) continue;
      const launch = launchOf(pid);
      if (launch && launch.argv.includes('-m')) seen.set(pid, launch);
    }
    if (once && seen.size > 0) clearInterval(timer);
  }, everyMs);
  return {
    launches: () => [...seen.values()],
    stop: () => clearInterval(timer),
  };
}

// Runs a launch as the app ran it (same program, arguments, environment and
// folder), its output read and dropped; answers the wall time in ms.
export function bare(launch, argv = launch.argv) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(argv[0], argv.slice(1), { cwd: launch.cwd, env: launch.env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.resume();
    let err = '';
    child.stderr.on('data', (d) => (err = (err + d).slice(-2000)));
    child.on('error', reject);
    child.on('close', (code) =>
      code === 0 ? resolve(performance.now() - t0) : reject(new Error(`${argv.slice(1).join(' ')}: exit ${code}: ${err}`)),
    );
  });
}

// ---------------------------------------------------------------- the app

// The suite's close removes the data directory; the batches here outlive
// one start of the app, so this close ends the session and keeps it.
async function closeKeepingData(app, dataDir) {
  try {
    await fetch(`${app.base}/session/${app.session}`, { method: 'DELETE' });
  } catch {
    // the driver may be gone already
  }
  app.driver.kill('SIGTERM');
  await new Promise((r) => (app.driver.exitCode !== null ? r() : app.driver.once('exit', r)));
  while (processesOf(dataDir).length > 0) await sleep(50);
}

// The app on the data directory, logged in, with the main view shown.
// `fresh`: with a page storage of its own, so no batch tab is restored.
export async function launch(work, dataDir, { fresh = true, env = {} } = {}) {
  const all = { STANDIN_AUTOLOGIN: '1', ...env };
  all.XDG_DATA_HOME = fresh ? mkdtempSync(path.join(work, 'xdg-')) : path.join(work, 'xdg-kept');
  const app = await startApp({ env: all, dataDir });
  // A page storage of its own lives as long as this start of the app.
  app.close = async () => {
    await closeKeepingData(app, dataDir);
    if (fresh) rmSync(all.XDG_DATA_HOME, { recursive: true, force: true });
  };
  await app.waitForElement('[data-testid="main-view"]');
  await app.cmd('POST', '/timeouts', { script: 3_600_000 });
  return app;
}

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

// Opens the batch of `n` cases from its overview card; answers the time from
// the click until its rows show.
export async function openBatch(app, n) {
  await app.click(await app.find('.sidebar-nav-item'));
  const button = await overviewCardButton(app, nameOf(n), '打开');
  return app.executeAsync(OPEN_FROM_CARD, [{ [ELEMENT]: button }, n]);
}

// Clicks "一键跑全部" and waits for the reply to the page's own run_pipeline
// call; meanwhile asks get_project_root every 200 ms.
const RUN_FROM_PAGE = `
  const [done] = arguments;
  let runId = null, t0 = 0, pingNo = 0;
  const trips = [], sent = new Map();
  const onInvoke = (e) => {
    if (runId !== null) return;
    const msg = JSON.parse(e.detail);
    if (msg.cmd === 'run_pipeline') runId = msg.id;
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
    done({ elapsed, ok: reply.ok, error: reply.error, trips });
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

// The page's run of the open batch: its time, reply and probe round trips.
export async function runFromPage(app) {
  return app.executeAsync(RUN_FROM_PAGE);
}

// The batch of `n` cases run once from the page of an app started for it.
export async function runOnce(work, dataDir, n) {
  const app = await launch(work, dataDir);
  try {
    await openBatch(app, n);
    const r = await runFromPage(app);
    if (!r.ok) throw new Error(`the run of ${n} cases failed: ${r.error}`);
  } finally {
    await app.close();
  }
}

// The bytes of the console logs of every batch.
export function logBytes(dataDir) {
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
  let batches = [];
  try {
    batches = readdirSync(path.join(dataDir, 'output'));
  } catch {
    return 0;
  }
  for (const batch of batches) walk(path.join(dataDir, 'output', batch, 'log'));
  return total;
}

// Until the app is quiet: no child of it runs and the console logs have not
// grown for half a second.
export async function quiet(dataDir) {
  const busy = () => processesOf(dataDir).some((p) => comm(p).startsWith('python'));
  let last = -1;
  let still = 0;
  while (still < 5) {
    await sleep(100);
    const now = logBytes(dataDir);
    still = busy() || now !== last ? 0 : still + 1;
    last = now;
  }
}

// The lines of the stand-in's call log (STANDIN_CALL_LOG) from line `from` on.
export function callLines(file, from = 0) {
  try {
    return readFileSync(file, 'utf8').split('\n').filter(Boolean).slice(from).map((l) => JSON.parse(l));
  } catch {
    return [];
  }
}
