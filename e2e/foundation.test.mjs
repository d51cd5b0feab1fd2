// The window on the embedded page, the command bridge and the window's
// security rules, through WebKitWebDriver on the real app.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { mkdirSync, writeFileSync, mkdtempSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "./lib/app.mjs";

let app;
let server;
let serverHits = 0;
let serverPort;

before(async () => {
  server = http.createServer((req, res) => {
    serverHits += 1;
    res.setHeader("content-type", "text/html");
    res.end('<script>window.webkit && window.webkit.messageHandlers && fetch("/called")</script>');
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  serverPort = server.address().port;
  app = await startApp();
});

after(async () => {
  await app?.close();
  server?.close();
});

test("the page renders its bundle, style sheet and logo from the embedded scheme", async () => {
  await app.waitFor(async () => (await app.execute('return document.getElementById("root").childElementCount')) > 0, {
    what: "the mounted page",
  });
  const assets = await app.executeAsync(`
    const done = arguments[0];
    const script = document.querySelector('script[type=module]').getAttribute('src');
    const style = document.querySelector('link[rel=stylesheet]').getAttribute('href');
    const get = async (p) => { const r = await fetch(p); return { status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength }; };
    Promise.all([get(script), get(style), get('/logo.png'), get('/no-such-file.js')]).then(done, (e) => done(String(e)));
  `);
  const [script, style, logo, missing] = assets;
  assert.equal(script.status, 200);
  assert.match(script.type, /^text\/javascript/);
  assert.equal(style.status, 200);
  assert.match(style.type, /^text\/css/);
  assert.equal(logo.status, 200);
  assert.equal(logo.type, "image/png");
  assert.ok(logo.size > 100);
  assert.equal(missing.status, 404);
  const styled = await app.execute("return getComputedStyle(document.body).fontFamily");
  assert.ok(styled.length > 0);
});

// The page comes in chunks, most loaded only when a view is first shown:
// every file any chunk names must be embedded and served with its type, and
// each loads under the window's script policy.
test("every chunk the page can load is embedded and served with its type", async () => {
  const found = await app.executeAsync(`
    const done = arguments[0];
    const entry = document.querySelector('script[type=module]').getAttribute('src');
    const seen = new Map();
    const visit = async (p) => {
      if (seen.has(p)) return;
      const r = await fetch(p);
      const body = await r.text();
      seen.set(p, { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') });
      if (!p.endsWith('.js')) return;
      // Named in a loading list ("assets/x.js") or imported beside it ("./x.js").
      const named = [...body.matchAll(/(?:assets\\/|\\.\\/)([\\w.-]+\\.(?:js|css))\\b/g)].map((m) => m[1]);
      await Promise.all(named.map((n) => visit('/assets/' + n)));
    };
    visit(entry).then(() => done([...seen]), (e) => done(String(e)));
  `);
  assert.ok(Array.isArray(found), String(found));
  const scripts = found.filter(([p]) => p.endsWith(".js"));
  assert.ok(scripts.length > 2, `the page is split into chunks: ${found.map(([p]) => p).join(", ")}`);
  assert.ok(
    found.some(([p]) => p.endsWith(".css")),
    "the chunks' style sheets are named too",
  );
  for (const [file, { status, type, csp }] of found) {
    assert.equal(status, 200, file);
    assert.match(type, file.endsWith(".js") ? /^text\/javascript/ : /^text\/css/, file);
    assert.match(csp, /script-src 'self'/, file);
  }
});

test("commands answer by name: the project root, an unknown name, a reader", async () => {
  const root = await app.invoke("get_project_root", { anything: 1 });
  assert.deepEqual(root, {
    id: root.id,
    ok: true,
    value: path.join(path.dirname(process.env.WRENBY_BIN), "resources"),
  });

  const unknown = await app.invoke("no_such_command");
  assert.equal(unknown.ok, false);
  assert.equal(unknown.error, "Command no_such_command not found");

  const out = mkdtempSync(path.join(os.tmpdir(), "wrenby-out-"));
  mkdirSync(path.join(out, "files", "P-001"), { recursive: true });
  writeFileSync(path.join(out, "files", "P-001", "storyline.md"), "# 案件经过\n借款人于 2021 年逾期。\n");
  const story = await app.invoke("read_storyline", { partyId: "P-001", output: out });
  assert.equal(story.ok, true);
  assert.equal(story.value, "# 案件经过\n借款人于 2021 年逾期。\n");

  const refused = await app.invoke("read_storyline", { partyId: "../..", output: out });
  assert.equal(refused.ok, false);
  assert.equal(refused.error, "读 storyline.md 失败: 非法的标识: ../..");

  const bad = await app.invoke("read_storyline", { partyId: "P-001" });
  assert.equal(
    bad.error,
    "invalid args `output` for command `read_storyline`: command read_storyline missing required key output",
  );
});

test("the window is titled Wrenby and cannot be made smaller than 1024×640", async () => {
  assert.equal(await app.title(), "Wrenby");
  const title = await app.invoke("plugin:window|title");
  assert.equal(title.value, "Wrenby");
  await app.setRect({ width: 700, height: 400 });
  const rect = await app.rect();
  assert.ok(rect.width >= 1024, `width ${rect.width}`);
  assert.ok(rect.height >= 640, `height ${rect.height}`);
  await app.setRect({ width: 1400, height: 900 });
  const grown = await app.rect();
  assert.equal(grown.width, 1400);
});

test("the page may set the title but not close, hide or resize the window", async () => {
  const set = await app.invoke("plugin:window|set_title", { title: "测试标题" });
  assert.equal(set.ok, true);
  assert.equal((await app.invoke("plugin:window|title")).value, "测试标题");
  for (const op of ["plugin:window|close", "plugin:window|hide", "plugin:window|set_size", "plugin:webview|create"]) {
    const r = await app.invoke(op);
    assert.equal(r.ok, false, op);
    assert.match(r.error, /not allowed/);
  }
  const fileUrl = await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
  assert.equal(fileUrl.ok, false);
  const notFolder = await app.invoke("plugin:opener|open_path", { path: "/no/such/folder" });
  assert.equal(notFolder.ok, false);
  await app.invoke("plugin:window|set_title", { title: "Wrenby" });
});

test("the page cannot leave its origin, and other origins reach no command", async () => {
  const foreign = `http://127.0.0.1:${serverPort}/evil.html`;
  await app.execute(`location.href = arguments[0];`, [foreign]);
  await app.execute(`const f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);`, [
    foreign,
  ]);
  // Give a wrongly allowed load ample time to reach the server.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(serverHits, 0, "no request may reach another origin");
  assert.match(await app.url(), /^app:\/\/localhost\//);

  // The message handler lives only in the bridge's own world.
  const exposed = await app.execute(
    "return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wrenby);",
  );
  assert.equal(exposed, false);
  // The page's own calls still work after all that.
  const root = await app.invoke("get_project_root");
  assert.equal(root.ok, true);
});

test("inline scripts are blocked by the content-security policy", async () => {
  const ran = await app.executeAsync(`
    const done = arguments[0];
    window.__inline = false;
    const s = document.createElement('script');
    s.textContent = 'window.__inline = true;';
    document.head.appendChild(s);
    setTimeout(() => done(window.__inline), 200);
  `);
  assert.equal(ran, false);
});
