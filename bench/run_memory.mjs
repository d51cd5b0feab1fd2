// What whole-batch runs leave behind in the UI process: three runs of a
// 10,000-case batch from the page of one app, without a restart, and the
// app's resident memory 10 s after each (and its peak), its anonymous part
// beside it (what the allocators hold; the rest is mapped files), the web
// process's, and the host's load. With --apps, as many apps in turn, each
// started afresh. Not a test; run it on two cores:
//
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/run_memory.mjs [--cases 10000] [--runs 3] [--apps 1] [--work DIR (kept)]
//
// Goal: the figure after the second and after the third run within 10 % of
// the one after the first.
import { readFileSync } from 'node:fs';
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
    apps: { type: 'string', default: '1' },
    work: { type: 'string', default: '' },
  },
});
const N = Number(opts.cases);
const RUNS = Number(opts.runs);
const APPS = Number(opts.apps);
const { work, dataDir, done } = workFolder(opts.work);


const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const pct = (v, first) => `${v / first - 1 >= 0 ? '+' : ''}${((v / first - 1) * 100).toFixed(1)} %`;

// One app: opened on the batch, then RUNS runs; answers the readings after each.
async function oneApp(number) {
  const app = await launch(work, dataDir);
  try {
    await openBatch(app, N);
    const { app: pid, web } = appProcesses(dataDir);
    const reading = () => {
      const a = status(pid), w = status(web);
      return { rss: field(a, 'VmRSS'), anon: field(a, 'RssAnon'), hwm: field(a, 'VmHWM'), web: field(w, 'VmRSS') };
    };
    const before = reading();
    console.log(
      `app ${number}, before the first run: app ${mib(before.rss)} resident (${mib(before.anon)} anonymous), ` +
        `web process ${mib(before.web)}; load ${load()}`,
    );
    const after = [];
    for (let run = 1; run <= RUNS; run++) {
      await quiet(dataDir);
      removeOutput(dataDir, N);
      const r = await runFromPage(app);
      if (!r.ok) throw new Error(`run ${run} failed: ${r.error}`);
      await sleep(10_000);
      const m = reading();
      after.push(m);
      const vsFirst = run > 1 ? `, ${pct(m.rss, after[0].rss)} against the first (goal within 10 %)` : '';
      console.log(
        `app ${number}, run ${run} of ${N} cases (${sec(r.elapsed)}), 10 s after: app ${mib(m.rss)} resident ` +
          `(${mib(m.anon)} anonymous), peak so far ${mib(m.hwm)}, web process ${mib(m.web)}${vsFirst}; load ${load()}`,
      );
    }
    return after;
  } finally {
    await app.close();
  }
}

printSetting(work);
makeBatch(work, dataDir, N);
try {
  const apps = [];
  for (let a = 1; a <= APPS; a++) apps.push(await oneApp(a));
  console.log('against the first run of the same app (app, then web process):');
  apps.forEach((after, i) => {
    const rest = after.slice(1).map((m) => `${pct(m.rss, after[0].rss)} / web ${pct(m.web, after[0].web)}`);
    console.log(`  app ${i + 1}: ${rest.join(', ')}`);
  });
} finally {
  done();
}
