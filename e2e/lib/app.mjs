// Starts the real app under WebKitWebDriver and drives its window. One
// session per test file; the driver kills the app at the end.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, writeFileSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { desktopPortal } from "./portal.mjs";
import { REPLY_READER } from "./reply_reader.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
// No driver command takes this long unless its answer is lost: the test then
// fails at the command instead of waiting until the whole file times out.
const COMMAND_LIMIT_MS = 120000;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// One request to the driver and its JSON answer. Through node:http rather
// than fetch, whose five-minute wait for the answer's headers would cut a
// script that the session lets run longer (a benchmark's whole-batch run).
function driverRequest(url, method, body, limit) {
  const data = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = http.request(
      url,
      {
        method,
        headers:
          data === undefined ? {} : { "content-type": "application/json", "content-length": Buffer.byteLength(data) },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("error", reject);
        res.on("end", () => {
          clearTimeout(timer);
          try {
            const json = JSON.parse(Buffer.concat(chunks).toString("utf8"));
            resolve({ ok: res.statusCode >= 200 && res.statusCode < 300, json });
          } catch (e) {
            reject(e);
          }
        });
      },
    );
    const timer = setTimeout(() => {
      const e = new Error("timed out");
      e.name = "TimeoutError";
      req.destroy(e);
    }, limit);
    req.on("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
    req.end(data);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForDriver(base, deadline) {
  while (Date.now() < deadline) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

export class App {
  constructor(base, session, driver, dataDir, portal) {
    this.base = base;
    this.session = session;
    this.driver = driver;
    this.dataDir = dataDir;
    // Answers the app's file dialogs and records what it opened (lib/portal.mjs).
    this.portal = portal;
  }

  async cmd(method, route, body) {
    // A script may run as long as the session lets it (30 s unless
    // set through /timeouts): its bound comes on top of that.
    if (route === "/timeouts" && typeof body?.script === "number") this.scriptMs = body.script;
    const limit = COMMAND_LIMIT_MS + (route.startsWith("/execute/") ? (this.scriptMs ?? 30000) : 0);
    const { ok, json } = await driverRequest(`${this.base}/session/${this.session}${route}`, method, body, limit).catch(
      (e) => {
        if (e.name !== "TimeoutError") throw e;
        throw new Error(`${method} ${route}: the driver gave no answer in ${limit / 1000} s`);
      },
    );
    if (!ok) {
      const err = new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  // Runs a synchronous script in the page; `args` become `arguments`.
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  // Calls a back-end command through the page's own bridge; answers
  // {ok, value} or {ok:false, error}.
  invoke(cmd, args = {}) {
    const id = "e2e-" + Math.random();
    return this.invokeRaw(id, JSON.stringify({ id, cmd, args }));
  }

  // Sends one message text as it stands and waits for the reply that
  // carries `id`.
  invokeRaw(id, detail) {
    return this.executeAsync(
      `${REPLY_READER}
       const [id, detail, done] = arguments;
       const stop = readReplies((r) => {
         if (r.id !== id) return;
         stop();
         done(r);
       });
       document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail }));`,
      [id, detail],
    );
  }

  async waitFor(fn, { timeout = 15000, interval = 100, what = "condition" } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await sleep(interval);
    }
    throw new Error(
      `timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`,
    );
  }

  async find(css) {
    const v = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return v[ELEMENT];
  }

  async findAll(css) {
    const v = await this.cmd("POST", "/elements", { using: "css selector", value: css });
    return v.map((e) => e[ELEMENT]);
  }

  waitForElement(css, opts = {}) {
    return this.waitFor(async () => (await this.findAll(css))[0], { what: css, ...opts });
  }

  click(el) {
    return this.cmd("POST", `/element/${el}/click`, {});
  }

  // Types into a field as a user would, after emptying it; an empty `text`
  // only empties it (the driver refuses to type nothing).
  async type(el, text) {
    await this.emptyField(el);
    if (text !== "") await this.cmd("POST", `/element/${el}/value`, { text });
  }

  // Empties a field through the page's own input event. The driver's clear is
  // not heard by React: a render in between (a countdown, a load landing)
  // put the old value back, and typing then appended to it.
  async emptyField(el) {
    const field = { [ELEMENT]: el };
    await this.execute(
      `const field = arguments[0];
       Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, '');
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      [field],
    );
    await this.waitFor(async () => (await this.execute("return arguments[0].value;", [field])) === "", {
      what: "the field emptied",
    });
  }

  text(el) {
    return this.cmd("GET", `/element/${el}/text`);
  }

  bodyText() {
    return this.execute("return document.body.innerText;");
  }

  title() {
    return this.cmd("GET", "/title");
  }

  url() {
    return this.cmd("GET", "/url");
  }

  rect() {
    return this.cmd("GET", "/window/rect");
  }

  setRect(r) {
    return this.cmd("POST", "/window/rect", r);
  }

  alertText() {
    return this.cmd("GET", "/alert/text");
  }

  acceptAlert() {
    return this.cmd("POST", "/alert/accept", {});
  }

  // Answers a confirm box with its cancel (false to the page).
  dismissAlert() {
    return this.cmd("POST", "/alert/dismiss", {});
  }

  // Taken from the X server: without GPU compositing the driver's own
  // screenshot of an open dialog waited for a repaint that never came.
  async screenshot(file) {
    await new Promise((resolve, reject) =>
      execFile("import", ["-window", "root", file], { timeout: 30000 }, (e) => (e ? reject(e) : resolve())),
    );
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.session}`, { method: "DELETE", signal: AbortSignal.timeout(30000) });
    } catch {
      // the driver may be gone already, or stuck: it is ended below either way
    }
    const exited = new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
    this.driver.kill("SIGTERM");
    if ((await Promise.race([exited.then(() => true), sleep(10000).then(() => false)])) === false) {
      this.driver.kill("SIGKILL");
      await exited;
    }
    // The app and its children may still be writing their last state files:
    // the folder goes once they have ended; what is left after a bounded wait
    // is killed, so nothing of this file's outlives it.
    const deadline = Date.now() + 10000;
    while (processesOf(this.dataDir).length > 0 && Date.now() < deadline) await sleep(50);
    killAll(this.dataDir);
    started.delete(this.driver);
    rmSync(this.dataDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// The processes started for a data directory (the app and its children),
// found by the directory in their environment; with `module`, only the
// Python children running that module (`-m module`).
export function processesOf(dataDir, module = null) {
  const mine = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (module !== null) {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
        const i = cmdline.indexOf("-m");
        if (i < 0 || cmdline[i + 1] !== module) continue;
      }
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (env.includes(`KESTRELO_DATA_DIR=${dataDir}`)) mine.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return mine;
}

function killAll(dataDir) {
  for (const pid of processesOf(dataDir)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // gone meanwhile
    }
  }
}

// A test file that ends without closing its apps (an uncaught failure, or the
// runner ending it at its time limit) still takes the drivers, the apps and
// their children with it: they hold the file's output open, and the runner
// would wait for them for ever.
const started = new Map();
let hooked = false;
function endWithProcess(driver, dataDir) {
  if (!hooked) {
    hooked = true;
    const end = () => {
      for (const [d, dir] of started) {
        d.kill("SIGKILL");
        killAll(dir);
      }
    };
    process.once("exit", end);
    for (const signal of ["SIGTERM", "SIGINT"]) {
      process.once(signal, () => {
        end();
        process.exit(128 + os.constants.signals[signal]);
      });
    }
  }
  started.set(driver, dataDir);
}

// Files the stand-in reads from the data directory before the app starts
// (for example ".standin/account_service.json").
function seed(dataDir, files) {
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(dataDir, rel);
    mkdirSync(path.dirname(p), { recursive: true });
    writeFileSync(p, typeof content === "string" ? content : JSON.stringify(content));
  }
}

// Starts the driver and the app. `env` adds to the app's environment (the
// driver passes its own on); `files` are written into the data directory.
// The app's file dialogs go to the test portal, which is running on the bus
// before the app starts; `portal: false` leaves the app GTK's own chooser.
export async function startApp({ env = {}, files = {}, dataDir, portal = true } = {}) {
  const binary = process.env.WRENBY_BIN;
  if (!binary) throw new Error("WRENBY_BIN is not set");
  const answering = portal ? await desktopPortal() : null;
  dataDir ??= mkdtempSync(path.join(os.tmpdir(), "wrenby-e2e-"));
  seed(dataDir, files);
  const port = await freePort();
  // Whether the portal answers is the test's choice, never the runner's environment.
  const inherited = { ...process.env };
  delete inherited.GTK_USE_PORTAL;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    // The web view keeps local storage under XDG_DATA_HOME: one per start, so
    // no test sees another's stored values.
    env: {
      ...inherited,
      ...(portal ? { GTK_USE_PORTAL: "1" } : {}),
      KESTRELO_DATA_DIR: dataDir,
      XDG_DATA_HOME: path.join(dataDir, "xdg-data"),
      ...env,
    },
    stdio: ["ignore", "ignore", "inherit"],
  });
  endWithProcess(driver, dataDir);
  const base = `http://127.0.0.1:${port}`;
  await waitForDriver(base, Date.now() + 15000);
  const res = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
      },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    driver.kill("SIGKILL");
    throw new Error(`session: ${JSON.stringify(json)}`);
  }
  const app = new App(base, json.value.sessionId, driver, dataDir, answering);
  await app.waitFor(async () => (await app.url()).startsWith("app://localhost/"), { what: "the app page" });
  return app;
}
