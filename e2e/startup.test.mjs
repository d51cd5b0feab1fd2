// Start-up as a user meets it, outside WebDriver: a start without a project
// root, and a second launch that hands over to the running instance.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { windowsNamed, unmap } from "./lib/x11.mjs";

const bin = process.env.WRENBY_BIN;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function launch(exe, env) {
  const child = spawn(exe, [], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  child.out = "";
  child.err = "";
  child.stdout.on("data", (d) => (child.out += d));
  child.stderr.on("data", (d) => (child.err += d));
  child.done = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  return child;
}

async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

const visibleWindows = () => windowsNamed("Wrenby");

async function waitFor(fn, ms, what) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const v = fn();
    if (v) return v;
    await sleep(100);
  }
  throw new Error(`timed out: ${what}`);
}

test("a start without a project root says so on standard error and fails", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "wrenby-noroot-"));
  const exe = path.join(dir, "wrenby");
  copyFileSync(bin, exe);
  execFileSync("chmod", ["+x", exe]);
  const child = launch(exe, { KESTRELO_DATA_DIR: path.join(dir, "data") });
  const { code } = await within(child.done, 20000, "the failed start");
  assert.notEqual(code, 0);
  assert.ok(
    child.err.includes(`初始化项目根目录失败: 无法定位项目根目录（在 ${exe} 及其父目录中未找到 atoms/ 和 shared/）\n`),
    child.err,
  );
  rmSync(dir, { recursive: true, force: true });
});

test("a second launch brings the running window back and exits", async () => {
  const data = mkdtempSync(path.join(os.tmpdir(), "wrenby-single-"));
  const env = { KESTRELO_DATA_DIR: data, WRENBY_APP_ID: `com.kestrelo.test.single${process.pid}` };
  const first = launch(bin, env);
  try {
    const shownNow = () => (visibleWindows().length ? visibleWindows() : null);
    // A window that never shows says what the instance did meanwhile.
    const [win] = await waitFor(shownNow, 20000, "the first window").catch((e) => {
      const state =
        first.exitCode !== null || first.signalCode !== null
          ? `exited ${first.exitCode ?? first.signalCode}`
          : "running";
      const all = windowsNamed(".*", { visibleOnly: false }).length;
      throw new Error(
        `${e.message}; first instance ${state}; windows on the display: ${all}; stdout: ${first.out}; stderr: ${first.err}`,
      );
    });
    unmap(win);
    await waitFor(() => visibleWindows().length === 0, 5000, "the window to hide");

    const second = launch(bin, env);
    const { code } = await within(second.done, 20000, "the second launch to hand over");
    assert.equal(code, 0);
    const shown = await waitFor(shownNow, 10000, "the window to come back");
    assert.deepEqual(shown, [win], "the same window, no second one");
    assert.equal(first.exitCode, null, "the first instance keeps running");
  } finally {
    first.kill("SIGTERM");
    await within(first.done, 10000, "the first instance to end").catch(() => first.kill("SIGKILL"));
    rmSync(data, { recursive: true, force: true });
  }
});
