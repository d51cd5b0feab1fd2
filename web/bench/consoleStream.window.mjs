// The same stream as consoleStream.bench.tsx, measured in the real window:
// 200,000 output lines dispatched the way the platform's bridge script
// delivers them (groups of 2000, one task each), to
//   - a sink: the bridge parses each event and finds no handler for its name,
//     and one plain listener counts it;
//   - the page: the same lines as "atom:log", through the main layout's line
//     handler, the console's store and the drawer, until the drawer shows the
//     last line. No batch is selected, so nothing is written to a console log.
// Not a test. Run it against a built app under a virtual display:
//   WRENBY_BIN=build/wrenby xvfb-run -a -s '-screen 0 1280x800x24' node web/bench/consoleStream.window.mjs
import { startApp } from "../../e2e/lib/app.mjs";

const LINES = 200_000;
const GROUP = 2000;

const STREAM = `
  const [event, lines, group, done] = arguments;
  const lineAt = (i) => i % 20 === 19
    ? 'PROGRESS {"current":' + i + ',"total":' + lines + ',"folder":"案件' + (i % 997) + '","step":"ocr"}'
    : '[ocr] 拆分：案件' + (i % 997) + '_HT' + (2023000 + (i % 997)) + ' 第 ' + i + ' 页（批次 基准批次）';
  let seen = 0;
  const count = () => { seen += 1; };
  document.addEventListener('wrenby:event', count);
  const drawn = () => {
    const shown = document.querySelectorAll('.console-drawer .chat-message');
    const last = shown[shown.length - 1];
    return shown.length === 500 && last.textContent.includes('第 ' + (lines - 2) + ' 页');
  };
  const start = performance.now();
  let i = 0;
  const next = () => {
    const end = Math.min(lines, i + group);
    for (; i < end; i++) {
      const detail = JSON.stringify({ event, payload: lineAt(i) });
      document.dispatchEvent(new CustomEvent('wrenby:event', { detail }));
    }
    if (i < lines) return setTimeout(next, 0);
    const delivered = performance.now() - start;
    const finish = () => {
      if (event === 'atom:log' && !drawn()) return setTimeout(finish, 1);
      document.removeEventListener('wrenby:event', count);
      done({ seen, delivered, total: performance.now() - start });
    };
    finish();
  };
  next();`;

const app = await startApp({ env: { STANDIN_AUTOLOGIN: "1" } });
try {
  await app.waitForElement('[data-testid="main-view"]');
  await app.cmd("POST", "/timeouts", { script: 600_000 });
  const runs = [];
  for (let round = 0; round < 3; round++) {
    const sink = await app.executeAsync(STREAM, ["atom:bench", LINES, GROUP]);
    const page = await app.executeAsync(STREAM, ["atom:log", LINES, GROUP]);
    runs.push({ sink: sink.total, page: page.total, delivered: page.delivered });
    await app.execute("document.querySelector('.console-drawer .chat-clear')?.click();");
  }
  for (const r of runs) {
    const us = (ms) => ((ms * 1000) / LINES).toFixed(2) + " µs";
    console.log(
      `sink ${r.sink.toFixed(0)} ms (${us(r.sink)} a line); page ${r.page.toFixed(0)} ms (${us(r.page)} a line, ` +
        `delivered after ${r.delivered.toFixed(0)} ms); page/sink ${(r.page / r.sink).toFixed(2)}×`,
    );
  }
} finally {
  await app.close();
}
