// The window's own work, each against its counterpart: the start to the
// login card against a bare WebKitGTK window on the same page files
// (bench/bare_window.c), the frames of a scrolled 10,000-case list against
// the idle page of the same launch and against a bare page in the same
// window scrolling 10,000 rows of the app's own markup (bench/scroll_bare.html),
// 200,000 console lines against a bare sink through the same bridge, and a
// run's stream of lines beside a busy loop: the page's long tasks.
// Not a test; run it on two cores:
//
//   cmake --build build   (builds build/bench/bare_window)
//   WRENBY_BIN=build/wrenby taskset -c 0,1 xvfb-run -a -s '-screen 0 1280x800x24' \
//     dbus-run-session -- node bench/frames.mjs [--only start,scroll,console,stream] [--rounds 5] [--work DIR (kept)]
//
// Goals: start ≤ 1.2x the bare window; scrolling frame p50 ≤ 1.05x and p95
// ≤ 1.2x the idle page's (the bare page's figures are printed beside them);
// console lines ≤ 1.5x the sink; no long task in a run's stream.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { startApp } from '../e2e/lib/app.mjs';
import { PROBE_START, PROBE_STOP } from './lib/page_probe.mjs';
import {
  ROOT,
  appProcesses,
  launch,
  list,
  loadNow,
  makeBatch,
  median,
  ms,
  openBatch,
  printSetting,
  quantile,
  ratio,
  sleep,
  workFolder,
} from './lib/window.mjs';

const { values: opts } = parseArgs({
  options: {
    only: { type: 'string', default: 'start,scroll,console,stream' },
    rounds: { type: 'string', default: '5' },
    work: { type: 'string', default: '' },
    cases: { type: 'string', default: '10000' },
  },
});
const ONLY = new Set(opts.only.split(','));
const ROUNDS = Number(opts.rounds);
const CASES = Number(opts.cases);
const { work, dataDir, done } = workFolder(opts.work);
const BARE = path.join(path.dirname(process.env.WRENBY_BIN ?? 'build/wrenby'), 'bench', 'bare_window');
const DIST = path.join(path.dirname(process.env.WRENBY_BIN ?? 'build/wrenby'), 'web-dist');

// ---------------------------------------------------------------- start

// When a process started, in ms since the epoch (to the clock tick).
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const boot = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))[1]);
  return boot * 1000 + ticks * 10;
}

// The app started fresh, nobody logged in: from its process's start, and
// from the page's time origin, to the page's mark of its login card.
async function appStart() {
  const startData = mkdtempSync(path.join(work, 'start-'));
  const app = await startApp({ dataDir: startData });
  try {
    const pid = await app.waitFor(() => appProcesses(startData).app, { what: 'the app process' });
    const mark = await app.waitFor(
      () =>
        app.execute(
          `const m = performance.getEntriesByName('login-card-shown')[0];
           return m ? { origin: performance.timeOrigin, card: m.startTime } : null;`,
        ),
      { what: 'the login card', timeout: 60_000 },
    );
    return { total: mark.origin + mark.card - startedAt(pid), page: mark.card };
  } finally {
    await app.close();
  }
}

// The bare window on the page files in `dir` until its page posts a line:
// that line, and when the window's process started.
function bareWindow(dir) {
  return new Promise((resolve, reject) => {
    const child = spawn(BARE, [dir], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('close', () => {
      try {
        resolve({ posted: JSON.parse(out.trim().split('\n').pop()), startedAt: child.startedAt });
      } catch (e) {
        reject(new Error(`bare window: ${out} ${e}`));
      }
    });
    child.startedAt = startedAt(child.pid);
  });
}

// The bare window on the same files, the same way.
async function bareStart() {
  const { posted: mark, startedAt: t0 } = await bareWindow(DIST);
  return { total: mark.origin + mark.card - t0, page: mark.card };
}

async function startBench() {
  if (!existsSync(BARE)) throw new Error(`${BARE} is missing: build it first`);
  const app = [], bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    app.push(await appStart());
    bare.push(await bareStart());
    const [a, b] = [app[round], bare[round]];
    console.log(
      `  pair ${round + 1}: app ${ms(a.total)} (page ${ms(a.page)}), bare ${ms(b.total)} (page ${ms(b.page)}), ` +
        `app/bare ${ratio(a.total, b.total)}; load ${loadNow()}`,
    );
  }
  const total = (v) => v.map((r) => r.total);
  const page = (v) => v.map((r) => r.page);
  console.log(
    `start to the login card: app ${ms(median(total(app)))} ${list(total(app), ms)}, bare window ${ms(median(total(bare)))} ` +
      `${list(total(bare), ms)}, app/bare ${ratio(median(total(app)), median(total(bare)))}, ` +
      `median of the pairs' ${median(app.map((a, i) => a.total / bare[i].total)).toFixed(2)}x (goal ≤ 1.2x)`,
  );
  console.log(
    `  the page's own start, time origin to the card: app ${ms(median(page(app)))}, bare ${ms(median(page(bare)))}, ` +
      `${ratio(median(page(app)), median(page(bare)))}`,
  );
}

// ---------------------------------------------------------------- scrolling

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

// What the bare page copies from the app: the rows drawn at the top of its
// list, the style sheets it loaded, where the sidebar and the list's box are.
const LIST_AS_DRAWN = `
  const at = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  const body = document.querySelector('.case-list-body');
  return {
    box: at(body),
    sidebar: at(document.querySelector('.sidebar')),
    rows: [...body.querySelectorAll('.case-row')].map((r) => r.outerHTML),
    styles: [...document.querySelectorAll('link[rel="stylesheet"], style')].map((e) => e.outerHTML),
  };`;

const SCROLL_MS = 3000;
const SCROLL_STEP = 40;
// The wait after a list is shown before its frames are taken.
const SETTLE_MS = 3000;

// The bare page written beside the page files (every file of the app's but
// its index.html, linked), with what it copies from the app.
function bareScrollSite(drawn) {
  const dir = path.join(work, 'scroll-bare');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir);
  for (const name of readdirSync(DIST)) if (name !== 'index.html') symlinkSync(path.resolve(DIST, name), path.join(dir, name));
  const setting = { ...drawn, styles: undefined, count: CASES, frames: FRAMES, ms: SCROLL_MS, step: SCROLL_STEP, settle: SETTLE_MS };
  const page = readFileSync(path.join(ROOT, 'bench', 'scroll_bare.html'), 'utf8')
    .replace('<!--styles-->', () => drawn.styles.join('\n'))
    .replace('/*setting*/', () => JSON.stringify(setting).replaceAll('</', '<\\/'));
  writeFileSync(path.join(dir, 'index.html'), page);
  return dir;
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const p50 = (t) => median(t);
const p95 = (t) => quantile(t, 0.95);
const over = (t) => `${((t.filter((v) => v > 16.7).length / t.length) * 100).toFixed(0)}% over 16.7 ms`;
const figures = (t) => `p50 ${p50(t).toFixed(1)} p95 ${p95(t).toFixed(1)} ms`;
const against = (a, b) => `p50 ${ratio(p50(a), p50(b))} p95 ${ratio(p95(a), p95(b))}`;

async function scrollBench() {
  if (!existsSync(BARE)) throw new Error(`${BARE} is missing: build it first`);
  makeBatch(work, dataDir, CASES);
  const app = await launch(work, dataDir);
  try {
    console.log(`${CASES} cases opened: click to rows ${ms(await openBatch(app, CASES))}`);
    await sleep(SETTLE_MS);
    const site = bareScrollSite(await app.execute(LIST_AS_DRAWN));
    const appRun = async () => ({
      idle: await app.executeAsync(FRAMES, [SCROLL_MS, 0]),
      scrolled: await app.executeAsync(FRAMES, [SCROLL_MS, SCROLL_STEP]),
    });
    const bareRun = async () => (await bareWindow(site)).posted;
    const all = { app: { idle: [], scrolled: [] }, bare: { idle: [], scrolled: [] } };
    const pairs = [];
    // Each pair in turn, the first of it alternating, the load read before it.
    for (let round = 0; round < ROUNDS; round++) {
      const before = load();
      const pair = {};
      for (const side of round % 2 ? ['bare', 'app'] : ['app', 'bare']) pair[side] = await (side === 'app' ? appRun : bareRun)();
      for (const side of ['app', 'bare']) for (const k of ['idle', 'scrolled']) all[side][k].push(...pair[side][k]);
      pairs.push(pair);
      console.log(
        `  pair ${round + 1} (load ${before}): app scrolling ${figures(pair.app.scrolled)}, idle ${figures(pair.app.idle)}; ` +
          `bare scrolling ${figures(pair.bare.scrolled)}, idle ${figures(pair.bare.idle)}; ` +
          `app/idle ${against(pair.app.scrolled, pair.app.idle)}, app/bare ${against(pair.app.scrolled, pair.bare.scrolled)}, ` +
          `bare/idle page ${against(pair.bare.scrolled, pair.app.idle)}`,
      );
    }
    for (const side of ['app', 'bare']) {
      for (const k of ['idle', 'scrolled']) {
        const t = all[side][k];
        console.log(`  ${side} ${k}: ${t.length} frames, ${figures(t)}, ${over(t)}`);
      }
    }
    const med = (f) => median(pairs.map(f)).toFixed(2) + 'x';
    const r = (a, b, q) => (pair) => q(pair[a[0]][a[1]]) / q(pair[b[0]][b[1]]);
    const line = (what, a, b, goal = '') =>
      console.log(`  ${what}: p50 ${med(r(a, b, p50))}, p95 ${med(r(a, b, p95))} (medians of the pairs)${goal}`);
    line('app scrolling/idle page', ['app', 'scrolled'], ['app', 'idle'], ' (goal p50 ≤ 1.05x, p95 ≤ 1.2x)');
    line('app scrolling/bare page scrolling', ['app', 'scrolled'], ['bare', 'scrolled']);
    // The bare page's own idle frames are printed, not taken as its reference:
    // WebKit goes on drawing there now and then for seconds after 10,000 rows
    // are made, so they come faster than the frame clock's.
    line('bare page scrolling/idle page', ['bare', 'scrolled'], ['app', 'idle']);
  } finally {
    await app.close();
  }
}

// ---------------------------------------------------------------- console lines

// 200,000 output lines handed to the page the way the platform's bridge
// script does: in batches, each one JSON text in one DOM event, as the back
// end cuts them (2,000 lines or 128 KiB of text, whichever comes first), one
// task each, to a sink (the bridge parses each batch and finds no handler) or
// to the page as "atom:log", until the drawer shows the last line. No batch
// is selected, so nothing is written to a console log.
const STREAM = `
  const [event, lines, group, bytes, done] = arguments;
  const lineAt = (i) => i % 20 === 19
    ? 'PROGRESS {"current":' + i + ',"total":' + lines + ',"folder":"案件' + (i % 997) + '","step":"ocr"}'
    : '[ocr] 拆分：案件' + (i % 997) + '_HT' + (2023000 + (i % 997)) + ' 第 ' + i + ' 页（批次 基准批次）';
  // Where the back end ends each batch, found before the clock starts.
  const utf8 = new TextEncoder();
  const ends = [];
  for (let i = 0, count = 0, size = 0; i < lines; i++) {
    const element = utf8.encode(JSON.stringify(JSON.stringify([event, lineAt(i)]))).length - 1;
    if (count === group || size + element > bytes) {
      ends.push(i);
      count = 0;
      size = 0;
    }
    count += 1;
    size += element;
  }
  ends.push(lines);
  const drawn = () => {
    const shown = document.querySelectorAll('.console-drawer .chat-message');
    const last = shown[shown.length - 1];
    return shown.length === 500 && last.textContent.includes('第 ' + (lines - 2) + ' 页');
  };
  const start = performance.now();
  let i = 0;
  let batch = 0;
  const next = () => {
    const events = [];
    for (const end = ends[batch++]; i < end; i++) events.push([event, lineAt(i)]);
    document.dispatchEvent(new CustomEvent('wrenby:events', { detail: JSON.stringify(events) }));
    if (i < lines) return setTimeout(next, 0);
    const delivered = performance.now() - start;
    const finish = () => {
      if (event === 'atom:log' && !drawn()) return setTimeout(finish, 1);
      done({ batches: batch, delivered, total: performance.now() - start });
    };
    finish();
  };
  next();`;

async function consoleBench() {
  const LINES = 200_000;
  const app = await launch(work, dataDir);
  try {
    const sink = [], page = [];
    for (let round = 0; round < ROUNDS; round++) {
      sink.push((await app.executeAsync(STREAM, ['atom:bench', LINES, 2000, 128 * 1024])).total);
      const run = await app.executeAsync(STREAM, ['atom:log', LINES, 2000, 128 * 1024]);
      page.push(run.total);
      await app.execute("document.querySelector('.console-drawer .chat-clear')?.click();");
      // What the page spent after the last batch was handed over: drawing and waiting for the draw.
      console.log(
        `  pair ${round + 1} (load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}): page ${ms(page[round])} ` +
          `(last batch in at ${ms(run.delivered)}, drawn ${ms(run.total - run.delivered)} later), ` +
          `sink ${ms(sink[round])}, ${ratio(page[round], sink[round])}`,
      );
    }
    console.log(
      `${LINES} console lines: page ${ms(median(page))} ${list(page, ms)}, sink ${ms(median(sink))} ${list(sink, ms)}, ` +
        `page/sink ${ratio(median(page), median(sink))} (goal ≤ 1.5x)`,
    );
  } finally {
    await app.close();
  }
}

// ---------------------------------------------------------------- a run's stream

// Output lines as a run hands them over: a batch every 100 ms for `secs`
// seconds, `rate` lines a second, to the page as "atom:log" or to a sink;
// then a second and a half for what the stream left to draw. Meanwhile a
// busy loop on the same two cores stands in for the run's pipeline child.
// Per pair: the page's long tasks (bench/lib/page_probe.mjs) and its main
// thread's processor time, against the same stream to the sink.
const RUN_STREAM = `
  const [event, rate, secs, done] = arguments;
  let i = 0;
  const per = Math.round(rate / 10);
  const end = performance.now() + secs * 1000;
  const next = () => {
    const events = [];
    for (let k = 0; k < per; k++, i++) events.push([event, '[ocr] 拆分：案件' + (i % 997) + '_HT' + (2023000 + i) + ' 第 ' + i + ' 页（批次 基准批次）']);
    document.dispatchEvent(new CustomEvent('wrenby:events', { detail: JSON.stringify(events) }));
    if (performance.now() < end) setTimeout(next, 100);
    else setTimeout(done, 1500);
  };
  next();`;

// Processor time of a process's main thread, in ms.
const mainThreadMs = (pid) => Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;

async function streamBench() {
  const SECS = 6;
  const app = await launch(work, dataDir);
  const hog = spawn('/usr/bin/python3', ['-c', 'while True: pass'], { stdio: 'ignore' });
  try {
    let web;
    while (!(web = appProcesses(dataDir).web)) await sleep(100);
    const one = async (event, rate) => {
      await app.execute(PROBE_START, [0]);
      const before = mainThreadMs(web);
      await app.executeAsync(RUN_STREAM, [event, rate, SECS]);
      const cpu = mainThreadMs(web) - before;
      const { late } = await app.execute(PROBE_STOP);
      await app.execute("document.querySelector('.console-drawer .chat-clear')?.click();");
      await sleep(500);
      return { late, cpu };
    };
    // The first stream of a start draws with cold code: it is not counted.
    await one('atom:log', 200);
    for (const rate of [200, 500]) {
      const page = [], sink = [];
      for (let round = 0; round < ROUNDS; round++) {
        sink.push(await one('atom:bench', rate));
        page.push(await one('atom:log', rate));
        const p = page[round], k = sink[round];
        console.log(
          `  ${rate} lines/s, pair ${round + 1} (load ${loadNow()}): page ${p.late.length} long tasks ` +
            `[${p.late.map((v) => v.toFixed(0)).join(', ')}], main thread ${ms(p.cpu)}; sink ${k.late.length} long tasks, ${ms(k.cpu)}`,
        );
      }
      const late = page.flatMap((p) => p.late);
      console.log(
        `${rate} lines/s for ${SECS} s beside a busy loop: ${late.length} long tasks of the page in ${ROUNDS} streams ` +
          `(longest ${late.length ? Math.max(...late).toFixed(0) : 0} ms; the sink ${sink.flatMap((k) => k.late).length}), ` +
          `page main thread ${ms(median(page.map((p) => p.cpu)))} against the sink's ${ms(median(sink.map((k) => k.cpu)))} a stream`,
      );
    }
  } finally {
    hog.kill();
    await app.close();
  }
}

printSetting(work);
try {
  if (ONLY.has('start')) await startBench();
  if (ONLY.has('scroll')) await scrollBench();
  if (ONLY.has('console')) await consoleBench();
  if (ONLY.has('stream')) await streamBench();
} finally {
  done();
}
