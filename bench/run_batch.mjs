// Whole-batch runs from the page against the same pipeline run bare. Not a
// test; run it on two cores, so that the app, its web process, its children
// and the bare runs all share them:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/run_batch.mjs [--sizes 500,2000,10000] [--rounds 2] [--work DIR (kept)]
//
// For each size, in one app, rounds taken in turn:
//   - "一键跑全部" clicked on the page of a generated batch, from the click to
//     the reply of the page's own run_pipeline call; meanwhile the page asks
//     get_project_root every 200 ms (round trips p50/p95/max);
//   - the pipeline child the app started, read from /proc while it ran
//     (program, arguments, environment, working folder), run again bare
//     exactly so, on the same emptied output folder.
// And, after each page run: the module runs the app started more than 1 s
// after the run record turned `finished` (from the stand-in's call log), and
// when the console log stopped growing, counted from the same moment; the
// dashboard reloads of the run (the app's `atoms.inspect` children, counted
// from /proc with their processor time) against the pipeline child's own
// processor time; and when the page's run-record line changed after the
// record turned `finished`, beside when its progress line last changed.
// Each pair is printed with the host's load average at its start.
// Goals: page/bare ≤ 1.15x, the probe's p95 ≤ 50 ms, no run after `finished`,
// the reloads' processor time ≤ 1/10 of the pipeline's.
import { parseArgs } from 'node:util';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import {
  appProcesses,
  bare,
  callLines,
  cpuOf,
  launch,
  list,
  logBytes,
  makeBatch,
  median,
  ms,
  openBatch,
  outputOf,
  printSetting,
  quantile,
  quiet,
  ratio,
  removeOutput,
  runFromPage,
  sec,
  sleep,
  watchLaunches,
  workFolder,
} from './lib/window.mjs';

const { values: opts } = parseArgs({
  options: {
    sizes: { type: 'string', default: '500,2000,10000' },
    rounds: { type: 'string', default: '2' },
    work: { type: 'string', default: '' },
  },
});
const SIZES = opts.sizes.split(',').filter(Boolean).map(Number);
const ROUNDS = Number(opts.rounds);
const { work, dataDir, done } = workFolder(opts.work);
const callLog = path.join(work, 'calls.jsonl');


// The moment (ms since the epoch) the run record of `n` turned `finished`:
// the time of the file written with that status.
function finishedAt(n) {
  const file = path.join(outputOf(dataDir, n), '.pipeline', 'run.json');
  try {
    if (JSON.parse(readFileSync(file, 'utf8')).status !== 'finished') return null;
    return statSync(file).mtimeMs;
  } catch {
    return null;
  }
}

// Follows the app from before a run until it is quiet after it: when each
// line of the call log was first seen, when the record turned `finished`,
// and when the console log last grew.
function follow(n) {
  const seen = [];
  let lines = callLines(callLog).length;
  let finished = null;
  let bytes = logBytes(dataDir);
  let grew = Date.now();
  const timer = setInterval(() => {
    const now = Date.now();
    const fresh = callLines(callLog, lines);
    lines += fresh.length;
    for (const call of fresh) seen.push({ at: now, call });
    finished ??= finishedAt(n);
    const b = logBytes(dataDir);
    if (b !== bytes) {
      bytes = b;
      grew = now;
    }
  }, 50);
  return {
    stop: () => {
      clearInterval(timer);
      return { seen, finished, grew };
    },
  };
}

// The fields of /proc/<pid>/stat after the command's name (state is [0], the parent [1]).
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// The module a process runs (the word after "-m"), or null before its exec.
function moduleOf(pid) {
  try {
    const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    const i = argv.indexOf('-m');
    return i < 0 ? null : argv[i + 1];
  } catch {
    return null;
  }
}

// The app's children while it runs, by module, each with the processor time
// (its own and its children's) it had when last seen. /proc is listed every
// `everyMs` and only new processes are read, so the watch costs little on the
// cores the app runs on; each child counts up to `everyMs` short.
function watchChildren(appPid, everyMs = 25) {
  const isPid = (p) => /^\d+$/.test(p);
  const known = new Set(readdirSync('/proc').filter(isPid));
  const starting = new Set();
  const children = new Map();
  const timer = setInterval(() => {
    for (const p of readdirSync('/proc')) {
      if (!isPid(p) || known.has(p)) continue;
      known.add(p);
      if (Number(statFields(p)?.[1]) === appPid) starting.add(p);
    }
    for (const p of starting) {
      const module = moduleOf(p);
      if (module === null && statFields(p) !== null) continue;
      starting.delete(p);
      if (module !== null) children.set(p, { module, cpu: 0, seenAt: Date.now() });
    }
    for (const [p, child] of children) {
      const f = statFields(p);
      if (f) child.cpu = (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) * 10;
    }
  }, everyMs);
  // By module: the runs and their processor time, all of them and those started before `until`.
  return {
    stop: (until = Infinity) => {
      clearInterval(timer);
      const by = {};
      for (const { module, cpu, seenAt } of children.values()) {
        by[module] ??= { runs: 0, cpu: 0, runsBefore: 0, cpuBefore: 0 };
        by[module].runs += 1;
        by[module].cpu += cpu;
        if (seenAt < until) {
          by[module].runsBefore += 1;
          by[module].cpuBefore += cpu;
        }
      }
      return by;
    },
  };
}

// Notes in the page when its run-record line and its progress line last
// changed (ms since the epoch), looked at every 50 ms.
const WATCH_LINES = `
  clearInterval(window.__benchLines?.timer);
  const text = (sel) => document.querySelector(sel)?.textContent ?? '';
  const lines = { record: text('[data-testid="run-record"] .run-record-title'), progress: text('.pipeline-progress') };
  const seen = { recordAt: null, progressAt: null };
  const now = () => performance.timeOrigin + performance.now();
  seen.timer = setInterval(() => {
    const record = text('[data-testid="run-record"] .run-record-title');
    const progress = text('.pipeline-progress');
    if (record !== lines.record) seen.recordAt = now();
    if (progress !== lines.progress) seen.progressAt = now();
    lines.record = record;
    lines.progress = progress;
    if (seen.recordAt !== null) clearInterval(seen.timer);
  }, 50);
  window.__benchLines = seen;`;

// When the page's run-record line changed after the run (waits up to a minute for it).
async function recordLineAt(app) {
  for (let i = 0; i < 1200; i++) {
    const seen = await app.execute('return window.__benchLines;');
    if (seen?.recordAt != null) return seen;
    await sleep(50);
  }
  return { recordAt: NaN, progressAt: NaN };
}

async function pageRun(app, n) {
  await quiet(dataDir);
  removeOutput(dataDir, n);
  const watch = watchLaunches(dataDir, 'pipeline', { once: true });
  const trail = follow(n);
  const procs = appProcesses(dataDir);
  await app.execute(WATCH_LINES);
  const kids = watchChildren(procs.app);
  const before = [cpuOf(procs.app), cpuOf(procs.web)];
  const r = await runFromPage(app);
  const after = [cpuOf(procs.app), cpuOf(procs.web)];
  const cpu = {
    app: after[0].self - before[0].self,
    children: after[0].children - before[0].children,
    web: after[1].self - before[1].self,
  };
  watch.stop();
  if (!r.ok) throw new Error(`the page's run of ${n} cases failed: ${r.error}`);
  const lines = await recordLineAt(app);
  await quiet(dataDir);
  const { seen, finished, grew } = trail.stop();
  const children = kids.stop(finished ?? Infinity);
  const late = finished === null ? [] : seen.filter((s) => s.at > finished + 1000).map((s) => s.call.slice(0, 2).join(' '));
  const [launched] = watch.launches();
  if (!launched) throw new Error('the pipeline child was not seen');
  const during = seen.filter((s) => s.call[0] !== 'pipeline').map((s) => s.call.slice(0, 2).join(' '));
  return {
    ...r,
    cpu,
    children,
    launched,
    late,
    during,
    logEnd: finished === null ? NaN : grew - finished,
    recordLine: finished === null ? NaN : lines.recordAt - finished,
    progressLine: finished === null || lines.progressAt === null ? NaN : lines.progressAt - finished,
  };
}

// The wall time of the bare run; its processor time goes to `cpu`.
async function bareRun(launched, n, cpu) {
  await quiet(dataDir);
  removeOutput(dataDir, n);
  const before = cpuOf(process.pid).children;
  const wall = await bare(launched);
  cpu.push(cpuOf(process.pid).children - before);
  return wall;
}

printSetting(work);
for (const n of SIZES) makeBatch(work, dataDir, n);
const app = await launch(work, dataDir, { env: { STANDIN_CALL_LOG: callLog } });
try {
  for (const n of SIZES) {
    await openBatch(app, n);
    const page = [], bareRuns = [], trips = [], late = [], logEnds = [], cpus = [], bareCpu = [], during = [];
    const reloadShare = [], duringShare = [], recordLines = [];
    for (let round = 0; round < ROUNDS; round++) {
      const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
      const r = await pageRun(app, n);
      page.push(r.elapsed);
      trips.push(...r.trips);
      late.push(r.late);
      logEnds.push(r.logEnd);
      cpus.push(r.cpu);
      during.push(r.during);
      bareRuns.push(await bareRun(r.launched, n, bareCpu));
      const inspect = r.children['atoms.inspect'] ?? { runs: 0, cpu: 0, runsBefore: 0, cpuBefore: 0 };
      const pipeline = r.children.pipeline ?? { runs: 0, cpu: NaN };
      reloadShare.push(inspect.cpu / pipeline.cpu);
      duringShare.push(inspect.cpuBefore / pipeline.cpu);
      recordLines.push(r.recordLine);
      const others = Object.entries(r.children)
        .filter(([m]) => m !== 'atoms.inspect' && m !== 'pipeline')
        .map(([m, c]) => `${m} ×${c.runs} ${sec(c.cpu)}`);
      console.log(
        `  pair ${round + 1} (load ${load}): page ${sec(r.elapsed)}, bare ${sec(bareRuns.at(-1))}, ` +
          `${ratio(r.elapsed, bareRuns.at(-1))}; atoms.inspect ×${inspect.runs} ${sec(inspect.cpu)} processor time ` +
          `against the pipeline's ${sec(pipeline.cpu)} (${(100 * reloadShare.at(-1)).toFixed(1)} %; ` +
          `×${inspect.runsBefore} ${sec(inspect.cpuBefore)} = ${(100 * duringShare.at(-1)).toFixed(1)} % started ` +
          `before the record said finished)` +
          (others.length ? `, other children ${others.join(', ')}` : '') +
          `; run-record line ${sec(r.recordLine)} after finished, progress line last changed ${sec(r.progressLine)}`,
      );
      await sleep(100);
    }
    console.log(
      `${n} cases: page ${sec(median(page))} ${list(page)}, bare ${sec(median(bareRuns))} ${list(bareRuns)}, ` +
        `page/bare ${ratio(median(page), median(bareRuns))} (goal ≤ 1.15x)`,
    );
    console.log(
      `  get_project_root every 200 ms during the page's runs: ${trips.length} calls, p50 ${ms(median(trips))}, ` +
        `p95 ${ms(quantile(trips, 0.95))} (goal ≤ 50 ms), max ${ms(Math.max(...trips))}`,
    );
    console.log(
      `  module runs started more than 1 s after the record said finished: ${list(late, (l) => String(l.length))} (goal 0)` +
        (late.flat().length ? `: ${[...new Set(late.flat())].join('; ')}` : ''),
    );
    const cpuMedian = (k) => sec(median(cpus.map((c) => c[k])));
    console.log(
      `  processor time of a page run: app ${cpuMedian('app')}, its web process ${cpuMedian('web')}, ` +
        `its children ${cpuMedian('children')}; of a bare run ${sec(median(bareCpu))}`,
    );
    const counted = (c) => Object.entries(c.reduce((m, k) => ({ ...m, [k]: (m[k] ?? 0) + 1 }), {}));
    console.log(
      `  other module runs of a page run, until it was quiet again: ` +
        during.map((c) => counted(c).map(([k, v]) => `${k} ×${v}`).join(', ') || 'none').join(' | '),
    );
    console.log(`  the console log last grew ${list(logEnds, (v) => `${(v / 1000).toFixed(1)} s`)} after the record said finished`);
    const percent = (v) => `${(100 * v).toFixed(1)} %`;
    console.log(
      `  dashboard reloads' processor time against the pipeline's: during the run median ${percent(median(duringShare))} ` +
        `${list(duringShare, percent)} (goal ≤ 10 %); with the closing reload ${percent(median(reloadShare))} ` +
        `${list(reloadShare, percent)}`,
    );
    console.log(
      `  the page's run-record line after the record said finished: median ${sec(median(recordLines))} ${list(recordLines)}`,
    );
  }
} finally {
  await app.close();
  done();
}
