// A batch of 10,000 case folders opened and its case list scrolled, in the
// real window: the time from the overview card's "打开" click until the list
// shows its rows, then frame times from requestAnimationFrame while idle and
// while the list scrolls one wheel step (53 px) a frame.
// Not a test. Run it against a built app under a virtual display:
//   WRENBY_BIN=build/wrenby xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session node web/bench/caseListScroll.window.mjs
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "../../e2e/lib/app.mjs";

const CASES = 10_000;
const BATCH = "万件批次";

const FRAMES = `
  const done = arguments[arguments.length - 1];
  const body = document.querySelector('.case-list-body');
  const frames = (n, step) => new Promise((resolve) => {
    const times = [];
    let last = performance.now();
    const next = (now) => {
      times.push(now - last);
      last = now;
      if (step) body.scrollTop += step;
      if (times.length < n) requestAnimationFrame(next);
      else resolve(times.slice(1));
    };
    requestAnimationFrame(next);
  });
  const at = (xs, p) => [...xs].sort((a, b) => a - b)[Math.floor(p * (xs.length - 1))];
  (async () => {
    const idle = await frames(120, 0);
    const scroll = await frames(300, 53);
    // Handed over as text: the driver has failed to read a plain object now and then.
    done(JSON.stringify({
      idle: { p50: at(idle, 0.5), p95: at(idle, 0.95) },
      scroll: { p50: at(scroll, 0.5), p95: at(scroll, 0.95), over16: scroll.filter((t) => t > 16.7).length, of: scroll.length },
      rows: document.querySelectorAll('.case-row').length,
    }));
  })();`;

const dataDir = mkdtempSync(path.join(os.tmpdir(), "wrenby-scroll-"));
const casesDir = path.join(dataDir, "pkg", "cases");
for (let i = 0; i < CASES; i++) {
  mkdirSync(path.join(casesDir, `${String(i + 1).padStart(5, "0")}_债务人${i}_HT${2023000 + i}`), { recursive: true });
}
const record = {
  name: BATCH,
  output_dir: path.join(dataDir, "output", BATCH),
  cases_dir: casesDir,
  taizhang_path: "",
  folder_pattern: "{姓名}_{案件ID}",
  profile: "",
  jurisdiction_basis: "被告所在地",
  column_map: {},
  pending_items: [],
  confirmed: {},
  created_at: "2025-01-01T00:00:00",
};

const app = await startApp({
  dataDir,
  env: { STANDIN_AUTOLOGIN: "1" },
  files: { ".standin/batches.json": { batches: [record] } },
});
try {
  await app.waitForElement('[data-testid="main-view"]');
  await app.cmd("POST", "/timeouts", { script: 600_000 });
  const open = `return [...document.querySelectorAll('button')].find((b) => b.textContent === '打开') ?? null;`;
  await app.waitFor(async () => (await app.execute(open)) !== null, { what: "the batch card", timeout: 120_000 });
  const start = Date.now();
  await app.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === '打开').click();`);
  await app.waitFor(async () => app.execute(`return document.querySelectorAll('.case-row').length > 0;`), {
    what: "the case rows",
    timeout: 600_000,
  });
  console.log(`open → rows: ${Date.now() - start} ms`);
  for (let round = 0; round < 3; round++) console.log(await app.executeAsync(FRAMES));
} finally {
  await app.close();
  rmSync(dataDir, { recursive: true, force: true });
}
