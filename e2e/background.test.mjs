// Closing the window while a whole-batch run goes on hides it; launching the
// app again brings it back; with no run, closing ends the app.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "./lib/app.mjs";
import { windowsNamed, requestClose } from "./lib/x11.mjs";

const BACKGROUND = "[后台] 批处理运行中，窗口已转后台继续执行；恢复窗口可查看进度。";

function launch(env) {
  const child = spawn(process.env.WRENBY_BIN, [], { env: { ...process.env, ...env }, stdio: "ignore" });
  child.done = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  return child;
}

async function until(fn, ms, what) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const v = await fn();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out: ${what}`);
}

test("closing during a run hides the window, a second launch shows it again", async () => {
  const env = { STANDIN_DELAY_MS: "300", WRENBY_APP_ID: `com.kestrelo.test.bg${process.pid}` };
  const app = await startApp({ env });
  try {
    const batches = await app.invoke("list_batches");
    assert.equal(batches.ok, true, JSON.stringify(batches));
    const batch = batches.value.batches[0].name;

    // Collect every line and start the run without waiting for its end.
    await app.execute(
      `
      window.__lines = [];
      document.addEventListener('wrenby:events', (ev) => {
        for (const [, payload] of JSON.parse(ev.detail)) window.__lines.push(payload);
      });
      window.__run = null;
      const id = 'run-' + Math.random();
      document.addEventListener('wrenby:reply', (ev) => { const r = JSON.parse(ev.detail); if (r.id === id) window.__run = r; });
      document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'run_pipeline', args: { batch: arguments[0], start: 'extract' } }) }));
    `,
      [batch],
    );
    await app.waitFor(() => app.execute('return window.__lines.some((l) => l.startsWith("PROGRESS "))'), {
      what: "progress",
    });

    const [win] = await until(
      () => (windowsNamed("Wrenby").length ? windowsNamed("Wrenby") : null),
      10000,
      "the window",
    );
    requestClose(win);
    await app.waitFor(() => app.execute("return window.__lines.includes(arguments[0])", [BACKGROUND]), {
      what: "the background line",
    });
    await until(() => windowsNamed("Wrenby").length === 0, 5000, "the window to hide");
    assert.equal(await app.execute("return window.__run"), null, "the run goes on");

    const second = launch({ ...env, KESTRELO_DATA_DIR: app.dataDir });
    const { code } = await second.done;
    assert.equal(code, 0);
    const shown = await until(
      () => (windowsNamed("Wrenby").length ? windowsNamed("Wrenby") : null),
      10000,
      "the window back",
    );
    assert.deepEqual(shown, [win]);

    const stop = await app.invoke("stop_pipeline");
    assert.equal(stop.ok, true);
    const run = await app.waitFor(() => app.execute("return window.__run"), { what: "the stopped run" });
    assert.equal(run.ok, false);
    assert.match(run.error, /已停止/);
  } finally {
    await app.close();
  }
});

test("closing with no run going on ends the app with status 0", async () => {
  const data = mkdtempSync(path.join(os.tmpdir(), "wrenby-close-"));
  const child = launch({ KESTRELO_DATA_DIR: data, WRENBY_APP_ID: `com.kestrelo.test.close${process.pid}` });
  try {
    const [win] = await until(
      () => (windowsNamed("Wrenby").length ? windowsNamed("Wrenby") : null),
      20000,
      "the window",
    );
    // A request sent while the window is still starting up can go unseen on a
    // loaded machine; a window manager's user would simply click again.
    let exit = null;
    child.done.then((r) => (exit = r));
    await until(
      () => {
        if (exit) return true;
        try {
          requestClose(win);
        } catch {
          // the window is already gone
        }
        return false;
      },
      20000,
      "the app to end",
    );
    await until(() => exit, 5000, "the exit status");
    assert.equal(exit.code, 0);
  } finally {
    child.kill("SIGKILL");
    rmSync(data, { recursive: true, force: true });
  }
});
