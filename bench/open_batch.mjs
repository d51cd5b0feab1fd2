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
// Goals: open/bare ≤ 1.5x; one atoms.inspect, and besides it only the calls
// a selection makes (each once).
import { parseArgs } from 'node:util';
import path from 'node:path';
import { existsSync } from 'node:fs';
import {
  bare,
  callLines,
  launch,
  list,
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
    cases: { type: 'string', default: '10000' },
    rounds: { type: 'string', default: '3' },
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

const opens = [], bares = [], children = [];
for (let round = 0; round < ROUNDS; round++) {
  const app = await launch(work, dataDir, { env: { STANDIN_CALL_LOG: callLog } });
  let launched;
  try {
    await quiet(dataDir);
    const from = callLines(callLog).length;
    const watch = watchLaunches(dataDir, 'atoms.inspect', { once: true });
    opens.push(await openBatch(app, N));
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
}
console.log(
  `${nameOf(N)} opened: click to rows ${sec(median(opens))} ${list(opens)}, its dashboard child bare ` +
    `${sec(median(bares))} ${list(bares)}, open/bare ${ratio(median(opens), median(bares))} (goal ≤ 1.5x)`,
);
const counted = (c) => Object.entries(c.reduce((m, k) => ({ ...m, [k]: (m[k] ?? 0) + 1 }), {}));
for (const [i, c] of children.entries()) {
  console.log(`  round ${i + 1}: ${c.length} module runs: ${counted(c).map(([k, n]) => `${k} ×${n}`).join(', ')}`);
}
done();
