// What whole-batch runs leave behind in the UI process: three runs of a
// 10,000-case batch from the page of one app, without a restart, and the
// app's resident memory 10 s after each (and its peak). Not a test; run it
// on two cores:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/run_memory.mjs [--cases 10000] [--runs 3] [--work DIR (kept)]
//
// Goal: the figure after the second and after the third run within 10 % of
// the one after the first.
import { parseArgs } from 'node:util';
import {
  appProcesses,
  field,
  launch,
  makeBatch,
  mib,
  openBatch,
  printSetting,
  quiet,
  removeOutput,
  runFromPage,
  sec,
  sleep,
  status,
  workFolder,
} from './lib/window.mjs';

const { values: opts } = parseArgs({
  options: {
    cases: { type: 'string', default: '10000' },
    runs: { type: 'string', default: '3' },
    work: { type: 'string', default: '' },
  },
});
const N = Number(opts.cases);
const RUNS = Number(opts.runs);
const { work, dataDir, done } = workFolder(opts.work);


printSetting(work);
makeBatch(work, dataDir, N);
const app = await launch(work, dataDir);
try {
  await openBatch(app, N);
  const { app: pid, web } = appProcesses(dataDir);
  const reading = () => {
    const a = status(pid), w = status(web);
    return { rss: field(a, 'VmRSS'), hwm: field(a, 'VmHWM'), web: field(w, 'VmRSS') };
  };
  const before = reading();
  console.log(`before the first run: app ${mib(before.rss)} resident (peak ${mib(before.hwm)}), web process ${mib(before.web)}`);
  const after = [];
  for (let run = 1; run <= RUNS; run++) {
    await quiet(dataDir);
    removeOutput(dataDir, N);
    const r = await runFromPage(app);
    if (!r.ok) throw new Error(`run ${run} failed: ${r.error}`);
    await sleep(10_000);
    const m = reading();
    after.push(m.rss);
    const vsFirst = run > 1 ? `, ${((m.rss / after[0] - 1) * 100).toFixed(1)} % against the first (goal within 10 %)` : '';
    console.log(
      `run ${run} of ${N} cases (${sec(r.elapsed)}), 10 s after: app ${mib(m.rss)} resident, peak so far ${mib(m.hwm)}, ` +
        `web process ${mib(m.web)}${vsFirst}`,
    );
  }
} finally {
  await app.close();
  done();
}
