// The account gate in the real window: the wait for the login check, the
// login card and its refusals, a login by SMS code, a session that the
// service ends, and the upgrade notice that cannot be closed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import { startApp } from "./lib/app.mjs";
import { focused, pressKey } from "./lib/keys.mjs";
import { settle } from "./lib/page.mjs";

const PHONE = "13912345678";
const SERVICE = ".standin/account_service.json";
const EXPIRED = "登录已过期，请重新登录";

// Holds the stand-in's state lock, so every account action waits as a slow
// service would, until release() lets go.
async function holdServiceLock(dataDir) {
  mkdirSync(path.join(dataDir, ".standin"), { recursive: true });
  const child = spawn("flock", [path.join(dataDir, ".standin", ".lock"), "-c", "echo held; exec cat"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const exited = new Promise((r) => child.once("exit", r));
  await new Promise((resolve, reject) => {
    child.stdout.once("data", resolve);
    child.once("exit", (code) => reject(new Error(`flock ended early: ${code}`)));
  });
  return async () => {
    child.stdin.end();
    await exited;
  };
}

// Starts the app on a fresh data directory with its own WebKit storage (the
// page keeps the resend wait in local storage, which would otherwise outlive
// the test in the home folder). `held` keeps the account service from
// answering until release() is called, so the page's first moments can be
// watched.
async function start({ env = {}, files = {}, held = false } = {}) {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), "wrenby-e2e-account-"));
  const xdg = mkdtempSync(path.join(os.tmpdir(), "wrenby-e2e-xdg-"));
  const release = held ? await holdServiceLock(dataDir) : async () => {};
  const drop = () => rmSync(xdg, { recursive: true, force: true, maxRetries: 10 });
  let app;
  try {
    app = await startApp({ env: { XDG_DATA_HOME: xdg, ...env }, files, dataDir });
  } catch (e) {
    await release();
    drop();
    throw e;
  }
  const stop = async () => {
    await release();
    await app.close();
    drop();
  };
  return { app, release, stop };
}

// What the gate shows right now, by its hooks; recorded on every change of
// the page so that a state that lasts only a moment is still seen.
const GATE_STATES = ["upgrade-notice", "startup-waiting", "login-card", "main-view"];

async function recordGate(app) {
  await app.execute(
    `const states = arguments[0];
     const now = () => states.filter((s) => document.querySelector('[data-testid="' + s + '"]')).join('+') || 'nothing';
     window.__gate = [now()];
     new MutationObserver(() => {
       const s = now();
       if (window.__gate[window.__gate.length - 1] !== s) window.__gate.push(s);
     }).observe(document.body, { childList: true, subtree: true });`,
    [GATE_STATES],
  );
}

const gateHistory = (app) => app.execute("return window.__gate;");

// Every command the page calls and every reply it gets, in order, read off
// the bridge's own events.
async function recordCalls(app) {
  await app.execute(`
    window.__calls = [];
    const names = new Map();
    document.addEventListener('wrenby:invoke', (ev) => {
      const m = JSON.parse(ev.detail);
      names.set(m.id, m.cmd);
      window.__calls.push({ cmd: m.cmd, args: m.args });
    });
    document.addEventListener('wrenby:reply', (ev) => {
      const r = JSON.parse(ev.detail);
      // A call made before the recording began is answered without a name.
      window.__calls.push({ reply: names.get(r.id) ?? null, ok: r.ok, value: r.value, error: r.error });
    });`);
}

const calls = (app) => app.execute("return window.__calls;");

async function visible(app, testid) {
  return (await app.findAll(`[data-testid="${testid}"]`)).length > 0;
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Types into a field as a user would and answers what the field then holds.
async function fill(app, testid, value) {
  const el = await app.find(`[data-testid="${testid}"]`);
  await app.type(el, value);
  return app.execute("return arguments[0].value;", [{ [ELEMENT]: el }]);
}

async function isDisabled(app, testid) {
  return app.execute(`return document.querySelector('[data-testid="${testid}"]').disabled;`);
}

async function errorText(app) {
  const el = await app.waitForElement('[data-testid="login-error"]');
  return app.text(el);
}

// The codes the stand-in has "sent" to a phone, oldest first.
function outbox(dataDir, phone) {
  const file = path.join(dataDir, ".standin", "sms_outbox.jsonl");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .filter((m) => m.phone === phone);
}

async function sendCode(app, phone) {
  await fill(app, "login-phone", phone);
  await app.click(await app.find('[data-testid="login-send-code"]'));
  const [message] = await app.waitFor(
    () => {
      const sent = outbox(app.dataDir, phone);
      return sent.length ? sent : null;
    },
    { what: "the SMS in the outbox" },
  );
  return message;
}

async function logIn(app, phone, code) {
  await fill(app, "login-code", code);
  const consent = await app.find('[data-testid="login-consent"]');
  if (!(await app.execute("return arguments[0].checked;", [{ [ELEMENT]: consent }]))) {
    await app.click(consent);
  }
  await app.click(await app.find('[data-testid="login-submit"]'));
}

async function clickAt(app, x, y) {
  await app.cmd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x, y, origin: "viewport" },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await app.cmd("DELETE", "/actions");
}

test("the window waits for the login check, then shows the login card", async () => {
  const { app, release, stop } = await start({ held: true });
  try {
    const waiting = await app.waitForElement('[data-testid="startup-waiting"]');
    assert.equal(await app.text(waiting), "正在检查登录状态…");
    assert.equal((await app.bodyText()).trim(), "正在检查登录状态…", "nothing else is shown while the check runs");
    await recordGate(app);

    await release();
    await app.waitForElement('[data-testid="login-card"]');
    assert.deepEqual(await gateHistory(app), ["startup-waiting", "login-card"]);

    const card = await app.text(await app.find('[data-testid="login-card"]'));
    for (const line of [
      "登录 · Wrenby",
      "手机号",
      "获取验证码",
      "我已阅读并同意",
      "《用户协议》",
      "与",
      "《隐私政策》",
      "登录 / 注册",
    ]) {
      assert.ok(card.includes(line), `the card shows ${line}: ${card}`);
    }
    assert.equal(await visible(app, "login-notice"), false, "a first start shows no notice");
    const placeholders = await app.execute(
      `return ['login-phone', 'login-code'].map((t) => document.querySelector('[data-testid="' + t + '"]').placeholder);`,
    );
    assert.deepEqual(placeholders, ["请输入手机号", "短信验证码"]);
    assert.equal(await isDisabled(app, "login-send-code"), true, "no code for an empty phone number");
    assert.equal(await isDisabled(app, "login-submit"), true, "no login before consent");

    await app.screenshot("/tmp/login-card.png");

    // The consent line's links show the service's policies over the card.
    const links = await app.findAll('[data-testid="login-card"] .login-link');
    assert.deepEqual(await Promise.all(links.map((l) => app.text(l))), ["《用户协议》", "《隐私政策》"]);
    for (const [link, title, version] of [
      [links[0], "用户协议", "v3.2"],
      [links[1], "隐私政策", "v2.5"],
    ]) {
      await app.click(link);
      const dialog = await app.waitForElement('[data-testid="policy-dialog"]');
      await app.waitFor(
        async () => (await app.text(await app.find('[data-testid="policy-dialog"] h3'))) === title + version,
        {
          what: `the ${title} and its version`,
        },
      );
      assert.ok((await app.text(dialog)).includes(`Wrenby ${title}`), "the text of the policy is shown");
      await app.click(await app.find('[data-testid="policy-dialog"] .onboard-close'));
      await app.waitFor(async () => !(await visible(app, "policy-dialog")), { what: "the policy to close" });
      assert.equal(await visible(app, "login-card"), true);
    }
  } finally {
    await stop();
  }
});

test("the login card refuses a bad phone number and a bad code", async () => {
  const { app, stop } = await start();
  try {
    await app.waitForElement('[data-testid="login-card"]');
    await app.click(await app.find('[data-testid="login-consent"]'));
    await recordCalls(app);

    // The fields keep digits only, up to their length.
    assert.equal(await fill(app, "login-phone", "1a39 1234-5678"), PHONE);
    assert.equal(await fill(app, "login-phone", "139123456789"), PHONE, "a twelfth digit is refused");
    assert.equal(await fill(app, "login-code", "12ab34 56"), "123456");
    assert.equal(await fill(app, "login-code", "123456789"), "12345678", "a ninth digit is refused");

    const cases = [
      { phone: "1391234567", code: "123456", error: "请输入 11 位手机号", sendable: false },
      { phone: "23912345678", code: "123456", error: "请输入 11 位手机号", sendable: false },
      { phone: "", code: "123456", error: "请输入 11 位手机号", sendable: false },
      { phone: PHONE, code: "123", error: "请输入验证码", sendable: true },
      { phone: PHONE, code: "", error: "请输入验证码", sendable: true },
    ];
    for (const c of cases) {
      assert.equal(await fill(app, "login-phone", c.phone), c.phone);
      assert.equal(await fill(app, "login-code", c.code), c.code);
      assert.equal(await isDisabled(app, "login-send-code"), !c.sendable, `send button for "${c.phone}"`);
      await app.click(await app.find('[data-testid="login-submit"]'));
      assert.equal(await errorText(app), c.error, `phone "${c.phone}", code "${c.code}"`);
      assert.equal(await visible(app, "main-view"), false);
    }
    const asked = (await calls(app)).filter((c) => c.cmd?.startsWith("account_")).map((c) => c.cmd);
    assert.deepEqual(asked, [], "a refused form asks the service for nothing");

    // A well-formed code that is not the one sent is refused by the service.
    const sent = await sendCode(app, PHONE);
    const wrong = sent.code === "000000" ? "000001" : "000000";
    await logIn(app, PHONE, wrong);
    await app.waitFor(async () => (await errorText(app)) === "验证码错误", { what: "the refusal of a wrong code" });
    assert.equal(await visible(app, "main-view"), false);
    assert.equal(await visible(app, "login-card"), true);
  } finally {
    await stop();
  }
});

test("the login card opens with the focus in the phone field, and its complaint goes once the number is edited", async () => {
  const { app, stop } = await start();
  try {
    await app.waitForElement('[data-testid="login-card"]');
    await settle(app);
    assert.equal((await focused(app)).testid, "login-phone");
    await app.screenshot(artifactPath("login-card.png"));
    // Typed into where the focus is, as a user does right after the card opens.
    await app.cmd("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [..."1391234"].flatMap((k) => [
            { type: "keyDown", value: k },
            { type: "keyUp", value: k },
          ]),
        },
      ],
    });
    await app.cmd("DELETE", "/actions");
    assert.equal(await app.execute(`return document.querySelector('[data-testid="login-phone"]').value;`), "1391234");
    await app.click(await app.find('[data-testid="login-consent"]'));
    await app.click(await app.find('[data-testid="login-submit"]'));
    assert.equal(await errorText(app), "请输入 11 位手机号");
    await fill(app, "login-code", "123456");
    assert.equal(await visible(app, "login-error"), true, "editing the code leaves the phone's complaint");
    await fill(app, "login-phone", PHONE);
    await app.waitFor(async () => !(await visible(app, "login-error")), { what: "the complaint gone" });
  } finally {
    await stop();
  }
});

test("a code from the outbox, consent and login reach the application", async () => {
  const { app, stop } = await start();
  try {
    await app.waitForElement('[data-testid="login-card"]');
    const sent = await sendCode(app, PHONE);
    assert.match(sent.code, /^\d{6}$/);
    const button = await app.find('[data-testid="login-send-code"]');
    await app.waitFor(async () => /^\d+s 后重发$/.test(await app.text(button)), { what: "the resend countdown" });
    assert.equal(await isDisabled(app, "login-send-code"), true);

    await fill(app, "login-code", sent.code);
    assert.equal(await isDisabled(app, "login-submit"), true, "no login before consent");
    await recordGate(app);
    await recordCalls(app);
    await logIn(app, PHONE, sent.code);

    // A login that does not arrive says what the page asked and showed.
    await app.waitForElement('[data-testid="main-view"]').catch(async (e) => {
      throw new Error(
        `${e.message}; gate: ${JSON.stringify(await gateHistory(app))}; calls: ${JSON.stringify(await calls(app))}`,
      );
    });
    assert.equal(await visible(app, "login-card"), false);
    await app.click(await app.waitForElement('[data-testid="account-button"]'));
    const phone = await app.waitForElement('[data-testid="account-phone"]');
    await app.waitFor(async () => (await app.text(phone)) === "139****5678", { what: "the account in its dialog" });
    // The dialog reads the brand; its child is done before the data folder goes.
    await app.waitForElement('[data-testid="brand-settings"][aria-busy="false"]');

    // The consent travelled with the login: the service holds the policy set's version.
    const state = JSON.parse(readFileSync(path.join(app.dataDir, ".standin", "account.json"), "utf8"));
    assert.equal(state.session.phone, PHONE);
    assert.equal(state.session.consent_policy_version, "2024-11-01");
  } finally {
    await stop();
  }
});

const heartbeatCases = [
  { code: "SESSION_EXPIRED", ends: true },
  { code: "HTTP_500", ends: false },
];

for (const { code, ends } of heartbeatCases) {
  test(`a heartbeat answered ${code} ${ends ? "ends the session" : "keeps the user logged in"}`, async () => {
    // The heartbeat beats at once after the login, so the service answers
    // the code from the start; it answers only once the application shows,
    // however long the code behind the login takes to load.
    const heldBeat = path.join(mkdtempSync(path.join(os.tmpdir(), "wrenby-e2e-beat-")), "hold");
    writeFileSync(heldBeat, "");
    const { app, stop } = await start({
      env: { STANDIN_SNAPSHOT_HOLD: heldBeat },
      files: { [SERVICE]: { snapshot_code: code } },
    });
    try {
      await app.waitForElement('[data-testid="login-card"]');
      const sent = await sendCode(app, PHONE);
      await recordGate(app);
      await recordCalls(app);
      await logIn(app, PHONE, sent.code);
      await app.waitForElement('[data-testid="main-view"]');
      rmSync(path.dirname(heldBeat), { recursive: true, force: true });

      const beat = await app.waitFor(
        async () => (await calls(app)).find((c) => c.reply === "account_refresh_snapshot"),
        { what: "the first heartbeat" },
      );
      assert.equal(beat.ok, true, JSON.stringify(beat));
      assert.deepEqual([beat.value.ok, beat.value.code], [false, code]);

      if (ends) {
        const notice = await app.waitForElement('[data-testid="login-notice"]');
        assert.equal(await app.text(notice), EXPIRED);
        assert.deepEqual(await gateHistory(app), ["login-card", "main-view", "login-card"]);
        assert.equal(await visible(app, "login-error"), false, "the notice is not an error");
        const [r, , b] = (
          await app.execute("return getComputedStyle(arguments[0]).backgroundColor;", [{ [ELEMENT]: notice }])
        )
          .match(/\d+/g)
          .map(Number);
        assert.ok(b > r, "the notice stands on a blue ground");
        const status = await app.invoke("account_status");
        assert.equal(status.value.logged_in, false, "the service ended the session too");
      } else {
        await settle(app);
        assert.equal(await visible(app, "main-view"), true);
        assert.deepEqual(await gateHistory(app), ["login-card", "main-view"]);
        const status = await app.invoke("account_status");
        assert.equal(status.value.logged_in, true);
      }
    } finally {
      rmSync(path.dirname(heldBeat), { recursive: true, force: true });
      await stop();
    }
  });
}

const upgradeCases = [
  { what: "at the login card", env: {}, loggedIn: false },
  { what: "for a user already logged in", env: { STANDIN_AUTOLOGIN: "1" }, loggedIn: true },
];

for (const { what, env, loggedIn } of upgradeCases) {
  test(`a minimum version above 0.3.1 shows an upgrade notice that cannot be closed, ${what}`, async () => {
    const service = { min_version: "0.10.0", latest_version: "0.10.2", notes: "修复登录问题" };
    const { app, stop } = await start({ env, files: { [SERVICE]: service } });
    try {
      const notice = await app.waitForElement('[data-testid="upgrade-notice"]');
      assert.equal(await app.text(await app.find('[data-testid="upgrade-notice"] h3')), "需要升级版本");
      const body = await app.text(notice);
      for (const line of [
        "当前版本 0.3.1 已低于最低支持版本 0.10.0， 请升级到最新版本 0.10.2 后继续使用。",
        "更新说明：",
        "修复登录问题",
        "升级不会丢失数据：批次与配置保存在独立数据目录，不受安装/卸载影响。",
      ]) {
        assert.ok(body.includes(line), `the notice shows ${line}: ${body}`);
      }

      // Neither Escape nor a click beside the card closes it.
      await recordGate(app);
      await app.execute(`
        window.__seen = [];
        document.addEventListener('keydown', (e) => window.__seen.push('key:' + e.key), true);
        document.addEventListener('click', (e) => window.__seen.push('click:' + e.target.className), true);`);
      await pressKey(app, "Escape");
      await clickAt(app, 5, 5);
      assert.deepEqual(await app.execute("return window.__seen;"), ["key:Escape", "click:onboard-overlay"]);
      await settle(app);
      assert.deepEqual(await gateHistory(app), ["upgrade-notice"], "the notice stays, alone");
      assert.equal(await visible(app, "login-card"), false, "logging in is not offered");
      assert.equal(await visible(app, "main-view"), false);
      assert.equal((await app.invoke("account_status")).value.logged_in, loggedIn, "the session is as the case says");

      const buttons = await app.execute('return [...document.querySelectorAll("button")].map((b) => b.textContent);');
      assert.ok(
        buttons.every((b) => ["下载新版本", "打开数据目录"].includes(b)),
        `no close button: ${buttons}`,
      );
      assert.ok(buttons.includes("打开数据目录"), "the project root is known");
      const ua = await app.execute("return navigator.userAgent;");
      // Linux has no installer of its own: neither the macOS nor the Windows one is offered.
      assert.ok(!ua.includes("Windows") && !ua.includes("Mac"), ua);
      assert.ok(!buttons.includes("下载新版本"), `no download on this system (${ua})`);
    } finally {
      await stop();
    }
  });
}

test("a minimum version equal to the running one lets the user in, with no installer offered on Linux", async () => {
  const service = { min_version: "0.3.1", latest_version: "0.4.0" };
  const { app, release, stop } = await start({
    held: true,
    env: { STANDIN_AUTOLOGIN: "1" },
    files: { [SERVICE]: service },
  });
  try {
    await app.waitForElement('[data-testid="startup-waiting"]');
    await recordGate(app);
    await recordCalls(app);
    await release();
    // The page asked before the recording began; the version record is the reply that carries one.
    const update = await app.waitFor(async () => (await calls(app)).find((c) => c.value?.min_version !== undefined), {
      what: "the version record",
    });
    assert.equal(update.value.min_version, "0.3.1");
    await app.waitForElement('[data-testid="main-view"]');
    await settle(app);
    assert.deepEqual(await gateHistory(app), ["startup-waiting", "main-view"], "no upgrade notice at any moment");

    const ua = await app.execute("return navigator.userAgent;");
    // The banner needs a download address, and Linux has none.
    assert.deepEqual(await app.findAll('[data-testid="update-banner"]'), [], `no banner on this system (${ua})`);
    assert.equal(await visible(app, "account-button"), true, "the application is shown");
  } finally {
    await stop();
  }
});
