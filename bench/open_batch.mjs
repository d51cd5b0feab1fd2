// Opening a processed 10,000-case batch: from the click on its overview
// card's "打开" until the case list shows its rows, against the dashboard
// child the app started for it (read from /proc while it ran: program,
// arguments, environment, working folder) run again bare exactly so; and the
// module runs the opening started (the stand-in's call log). Each round in
// a freshly started app. Not a test; run it on two cores:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/open_batch.mjs [--cases 10000] [--rounds 3] [--work DIR (kept)]
//
// Meanwhile the page's long tasks and a get_project_root call every 200 ms
// (bench/lib/page_probe.mjs). Each opening and its bare run are a pair,
// printed with the load beside it.
//
// Goals: open/bare ≤ 1.5x; one atoms.inspect, and besides it only the calls
// a selection makes (each once); ping p95 ≤ 50 ms; no long task.
import { parseArgs } from 'node:util';
import path from 'node:path';
import { existsSync, readFileSync } from 'node:fs';
import { PROBE_START, PROBE_STOP, shownLongTasks } from './lib/page_probe.mjs';
import {
  bare,
  callLines,
  launch,
  list,
  makeBatch,
  ms,
  median,
  nameOf,
  openBatch,
  outputOf,
  printSetting,
  quantile,
  quiet,
  ratio,
  runOnce,
  sec,
  watchLaunches,
  workFolder,
} from './lib/window.mjs';

const { values: opts } = parseArgs({
  options: {
    cases: { type: 'string', default: '10000' },
    rounds: { type: 'string', default: '5' },
    work: { type: 'string', default: '' },
  },
});
const N = Number(opts.cases);
const ROUNDS = Number(opts.rounds);
const { work, dataDir, done } = workFolder(opts.work);
const callLog = path.join(work, 'calls.jsonl');

printSetting(work);
makeBatch(work, dataDir, N);
if (!existsSync(path.join(outputOf(dataDir, N), '.pipeline', 'run.json'))) {
  console.log(`processing ${N} cases once (a whole-batch run from the page) ...`);
  await runOnce(work, dataDir, N);
}

const loadNow = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const opens = [], bares = [], children = [], probes = [];
for (let round = 0; round < ROUNDS; round++) {
  const app = await launch(work, dataDir, { env: { STANDIN_CALL_LOG: callLog } });
  let launched;
  try {
    await quiet(dataDir);
    const from = callLines(callLog).length;
    const watch = watchLaunches(dataDir, 'atoms.inspect', { once: true });
    await app.execute(PROBE_START, [200]);
    opens.push(await openBatch(app, N));
    probes.push(await app.execute(PROBE_STOP));
    watch.stop();
    await quiet(dataDir);
    children.push(callLines(callLog, from).map((c) => c.slice(0, 2).join(' ')));
    [launched] = watch.launches();
  } finally {
    await app.close();
  }
  if (!launched) throw new Error('the dashboard child was not seen');
  await quiet(dataDir);
  bares.push(await bare(launched));
  const { late, trips } = probes[round];
  console.log(
    `  pair ${round + 1}: open ${sec(opens[round])}, bare ${sec(bares[round])}, ratio ${ratio(opens[round], bares[round])}, ` +
      `ping p95 ${ms(quantile(trips, 0.95))} of ${trips.length}, ${late.length} long tasks; load ${loadNow()}`,
  );
}
console.log(
  `${nameOf(N)} opened: click to rows ${sec(median(opens))} ${list(opens)}, its dashboard child bare ` +
    `${sec(median(bares))} ${list(bares)}, open/bare ${ratio(median(opens), median(bares))} (goal ≤ 1.5x)`,
);
const trips = probes.flatMap((p) => p.trips);
console.log(
  `  get_project_root every 200 ms while opening: ${trips.length} calls, p50 ${ms(median(trips))}, ` +
    `p95 ${ms(quantile(trips, 0.95))}, max ${ms(Math.max(...trips))}; ${shownLongTasks(probes)}`,
);
const counted = (c) => Object.entries(c.reduce((m, k) => ({ ...m, [k]: (m[k] ?? 0) + 1 }), {}));
for (const [i, c] of children.entries()) {
  console.log(`  round ${i + 1}: ${c.length} module runs: ${counted(c).map(([k, n]) => `${k} ×${n}`).join(', ')}`);
}
done();
