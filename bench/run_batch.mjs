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
// when the console log stopped growing, counted from the same moment.
// Goals: page/bare ≤ 1.15x, the probe's p95 ≤ 50 ms, no run after `finished`.
import { parseArgs } from 'node:util';
import { readFileSync, statSync } from 'node:fs';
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

async function pageRun(app, n) {
  await quiet(dataDir);
  removeOutput(dataDir, n);
  const watch = watchLaunches(dataDir, 'pipeline', { once: true });
  const trail = follow(n);
  const procs = appProcesses(dataDir);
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
  await quiet(dataDir);
  const { seen, finished, grew } = trail.stop();
  const late = finished === null ? [] : seen.filter((s) => s.at > finished + 1000).map((s) => s.call.slice(0, 2).join(' '));
  const [launched] = watch.launches();
  if (!launched) throw new Error('the pipeline child was not seen');
  const during = seen.filter((s) => s.call[0] !== 'pipeline').map((s) => s.call.slice(0, 2).join(' '));
  return { ...r, cpu, launched, late, during, logEnd: finished === null ? NaN : grew - finished };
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
    for (let round = 0; round < ROUNDS; round++) {
      const r = await pageRun(app, n);
      page.push(r.elapsed);
      trips.push(...r.trips);
      late.push(r.late);
      logEnds.push(r.logEnd);
      cpus.push(r.cpu);
      during.push(r.during);
      bareRuns.push(await bareRun(r.launched, n, bareCpu));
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
  }
} finally {
  await app.close();
  done();
}
