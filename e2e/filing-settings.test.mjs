// The filing settings dialog in the real window: the cloud channel set up and
// tested against a local filing service, a batch upload from the filing
// panel with a file held back, the court-site account tested, saved and
// copied between batches, a typed password that does not follow a change of
// batch, and a robot run that logs in with the saved account. Afterwards the
// token and the passwords are in their stores only.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import { filesBelow } from "./lib/files.mjs";
import { startFilingServer } from "./lib/filing_server.mjs";
import {
  clickButton,
  consoleLines,
  invokeOk,
  openBatch,
  openSampleBatch,
  reloadPage,
  settle,
  textOf,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, seedSiteAccount, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const OTHER = "复制目标批次";
const PACKAGE = "PKG-SAMPLE-01";
const TOKEN = "tok-E2E-7f3a9c51";
const USER = "13900000088";
const PASSWORD = "Fy-网立-40213";
const WRONG = "Fy-wrong-55117";
const OTHER_PASSWORD = "Fy-other-68820";
const TYPED_ONLY = "Fy-typed-never-saved";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-filing-settings-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
const standin = path.join(dataDir, ".standin");
const stores = {
  filing: path.join(standin, "filing_config.json"),
  court: path.join(standin, "court_rpa_secrets.json"),
};
const callLog = path.join(scratch, "calls.log");
const stderrCapture = path.join(scratch, "stderr.txt");
let pages = []; // the page texts a test has seen, searched for its secrets at its end
let app;
let server;
let root;
let cases; // dashboard rows of the sample batch
let flagged; // { party_id, file } held back from uploads

const dialog = '[data-testid="filing-settings"]';
const panel = '[data-testid="filing-panel"]';
const valueOf = (css) => app.execute("return document.querySelector(arguments[0])?.value ?? null;", [css]);

async function typeInto(css, text) {
  await app.type(await app.find(css), text);
}

// The court tab is taller than the window: its body scrolls, so a button is
// brought into view before WebDriver clicks it.
async function clickInDialog(label, within = dialog) {
  await app.execute(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((e) => e.textContent.trim() === arguments[1]);
     b?.scrollIntoView({ block: 'center' });`,
    [within, label],
  );
  await clickButton(app, label, { within });
}

async function openSettings() {
  const gear = await app.waitForElement(`${panel} button[aria-label="设置：Brisklane SaaS / 网立账号"]`);
  await app.click(gear);
  await waitText(app, `${dialog} .onboard-head`, (t) => t.startsWith("云服务设置"), "the settings dialog");
  // Its reads set the fields when they land: type only after them.
  await app.waitForElement(`${dialog}[aria-busy="false"]`, { timeout: 30000 });
}

async function closeSettings() {
  await clickInDialog("关闭");
  await app.waitFor(async () => (await app.findAll(dialog)).length === 0, { what: "the dialog closed" });
}

async function showTab(name) {
  await clickInDialog(name, `${dialog} .filing-tabs`);
  await app.waitFor(async () => (await textOf(app, `${dialog} .filing-tab.active`)) === name, {
    what: `the tab ${name}`,
  });
}

before(async () => {
  // The app's standard error (its web processes' too) goes to a file the last test reads.
  const real = process.env.WRENBY_BIN;
  const wrapper = path.join(scratch, "wrenby");
  writeFileSync(wrapper, `#!/bin/sh\nexec "$WRENBY_REAL_BIN" "$@" 2>>"$WRENBY_STDERR"\n`, { mode: 0o755 });
  process.env.WRENBY_BIN = wrapper;
  try {
    app = await startSignedIn({
      env: {
        STANDIN_CALL_LOG: callLog,
        STANDIN_FILING_TIMEOUT_MS: "60000",
        WRENBY_REAL_BIN: real,
        WRENBY_STDERR: stderrCapture,
      },
      dataDir,
    });
  } finally {
    process.env.WRENBY_BIN = real;
  }
  cases = await runSampleSteps(app);

  // One material of the first case is held back from uploads.
  const first = cases[0];
  const index = JSON.parse(readFileSync(path.join(output, "files", first.party_id, "index.json"), "utf8"));
  flagged = { party_id: first.party_id, file: index["材料"][0]["文件"] };
  await invokeOk(app, "material_set_upload_flag", {
    batch: BATCH,
    partyId: first.party_id,
    filenamesJson: JSON.stringify([flagged.file]),
    off: false,
  });

  // The service's package holds one item per case, found by the customer number (the case identifier).
  const items = cases.map((c, i) => {
    const idx = JSON.parse(readFileSync(path.join(output, "files", c.party_id, "index.json"), "utf8"));
    return { id: `CI-${i + 1}`, customer_no: idx["案件识别码"] || c.party_id, contract_no: "", case_code: "" };
  });
  server = await startFilingServer({ [PACKAGE]: items });

  root = await invokeOk(app, "get_project_root", {});
  await seedSiteAccount(app, USER, PASSWORD);
  await reloadPage(app);
});

after(async () => {
  await app?.close();
  await server?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("at 1280×800 the 网立账号 tab keeps its buttons in view while its body scrolls above them", async () => {
  await openSampleBatch(app);
  await openSettings();
  try {
    await showTab("网立账号");
    const body = `${dialog} .onboard-body`;
    // The foot's buttons: inside the card and the window, and not covered, with the body
    // scrolled to its top and to its end.
    const footInView = () =>
      app.execute(
        `const card = document.querySelector(arguments[0]).getBoundingClientRect();
         return [...document.querySelectorAll(arguments[0] + ' .onboard-actions button')].map((b) => {
           const r = b.getBoundingClientRect();
           const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
           const shown = r.top >= card.top && r.bottom <= card.bottom && r.bottom <= window.innerHeight && top === b;
           return shown ? b.textContent : '(hidden) ' + b.textContent;
         });`,
        [dialog],
      );
    const buttons = ["测试登录", `保存到批次「${BATCH}」`, "关闭"];
    const scroll = await app.execute(
      `const b = document.querySelector(arguments[0]); return [b.scrollHeight, b.clientHeight];`,
      [body],
    );
    assert.ok(scroll[0] > scroll[1], `the tab is taller than the card (${scroll}), so its body scrolls`);
    assert.deepEqual(await footInView(), buttons, "at the top of the tab");
    await app.screenshot(artifactPath("filing-settings-court-1280x800.png"));
    await app.execute("const b = document.querySelector(arguments[0]); b.scrollTop = b.scrollHeight;", [body]);
    await settle(app);
    assert.deepEqual(await footInView(), buttons, "at the end of the tab");
    // What scrolls is the body above the foot: its last field comes out from under it.
    const lastField = await app.execute(
      `const foot = document.querySelector(arguments[0] + ' .filing-settings-foot').getBoundingClientRect();
       const boxes = [...document.querySelectorAll(arguments[0] + ' .onboard-body input')];
       return boxes[boxes.length - 1].getBoundingClientRect().bottom <= foot.top;`,
      [dialog],
    );
    assert.equal(lastField, true, "the last field shows above the foot");
  } finally {
    // The dialog keeps its tab while closed: the next opening starts where the others expect.
    await showTab("BrisklaneSaaS");
    await closeSettings();
  }
});

test("the cloud tab: a connection test that carries the token, then a save that shows it masked only", async () => {
  pages = [];
  await openSampleBatch(app);
  await openSettings();
  assert.equal(await textOf(app, `${dialog} .filing-tab.active`), "BrisklaneSaaS");
  await typeInto("#filing-base-url", server.url);
  await typeInto("#filing-package-id", PACKAGE);
  await typeInto("#filing-token", TOKEN);
  await clickInDialog("测试连接");
  await waitText(
    app,
    '[data-testid="filing-connection"]',
    (t) => t === `✓ 连通，caseitem 共 ${cases.length} 条`,
    "the test line",
    {
      timeout: 30000,
    },
  );
  const listed = server.requests.filter(
    (r) => r.method === "GET" && r.path === `/api/case-packages/${PACKAGE}/caseitems`,
  );
  assert.ok(listed.length >= 1, "the service was asked for the package");
  assert.ok(
    listed.every((r) => r.token === TOKEN),
    "every request carried the token",
  );
  await app.screenshot(artifactPath("filing-settings-cloud.png"));
  pages.push(await app.bodyText());

  await clickInDialog("保存");
  const masked = `${TOKEN.slice(0, 2)}****${TOKEN.slice(-2)}`;
  await waitText(
    app,
    `label[for="filing-token"]`,
    (t) => t === `Token（当前：${masked}，留空保留原值）`,
    "the masked token",
  );
  assert.equal(await valueOf("#filing-token"), "");
  await closeSettings();
  await openSettings();
  await waitText(
    app,
    `label[for="filing-token"]`,
    (t) => t === `Token（当前：${masked}，留空保留原值）`,
    "the masked token again",
  );
  assert.equal(await valueOf("#filing-token"), "");
  assert.equal(await valueOf("#filing-base-url"), server.url);
  assert.equal(await valueOf("#filing-package-id"), PACKAGE);
  pages.push(await app.bodyText());
  await closeSettings();
  await secretsOnlyInStores([TOKEN], { store: stores.filing, kept: TOKEN, saved: "config-save-batch" });
});

test("a batch upload from the panel: 上传中 while it runs, then the files without the one held back", async () => {
  pages = [];
  // The channel as the cloud tab saves it.
  const saved = await invokeOk(app, "save_filing_config", {
    payload: JSON.stringify({ base_url: server.url, match_by: "客户号", token: TOKEN }),
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const own = await invokeOk(app, "save_filing_batch_config", {
    batch: BATCH,
    payload: JSON.stringify({ case_package_id: PACKAGE }),
  });
  assert.equal(own.ok, true, JSON.stringify(own));
  await openSampleBatch(app);
  const release = server.holdUploads();
  const before = server.uploads.length;
  const requestsBefore = server.requests.length;
  const upload = await app.find(`${panel} button[aria-label="批量上传本批次材料到云服务"]`);
  await app.waitFor(() => app.cmd("GET", `/element/${upload}/enabled`), { what: "the upload button enabled" });
  await app.click(upload);
  await waitText(app, '[data-testid="filing-running-badge"]', (t) => t === "上传中", "the running badge");
  release();
  const line = await waitText(
    app,
    '[data-testid="filing-upload-result"]',
    (t) => t.startsWith("✓"),
    "the result line",
    {
      timeout: 60000,
    },
  );
  const sent = server.uploads.slice(before);
  const m = /^✓ 成功 (\d+)\/(\d+) 案，(\d+) 个文件\u3000审计日志：(.+)$/.exec(line);
  assert.ok(m, line);
  assert.deepEqual([Number(m[1]), Number(m[2]), Number(m[3])], [cases.length, cases.length, sent.length]);
  assert.ok(existsSync(m[4]) && m[4].startsWith(path.join(output, "log") + path.sep), m[4]);
  assert.equal(
    await app.execute(`return document.querySelector('[data-testid="filing-upload-result"] code')?.textContent;`),
    m[4],
  );

  const flaggedItem = `CI-${cases.findIndex((c) => c.party_id === flagged.party_id) + 1}`;
  assert.equal(
    sent.some((u) => u.caseitem === flaggedItem && u.name === flagged.file),
    false,
    "the flagged file stayed home",
  );
  const index = JSON.parse(readFileSync(path.join(output, "files", flagged.party_id, "index.json"), "utf8"));
  const expected = index["材料"].map((e) => e["文件"]).filter((f) => f !== flagged.file);
  assert.deepEqual(
    sent
      .filter((u) => u.caseitem === flaggedItem)
      .map((u) => u.name)
      .sort(),
    expected.sort(),
  );
  for (let i = 1; i <= cases.length; i++)
    assert.ok(
      sent.some((u) => u.caseitem === `CI-${i}`),
      `files for CI-${i}`,
    );
  assert.ok(server.requests.every((r) => r.token === TOKEN));
  const run = server.requests.slice(requestsBefore);
  assert.equal(
    new Set(run.map((r) => r.connection)).size,
    1,
    `one connection for the whole upload: ${JSON.stringify(run)}`,
  );
  assert.equal(await textOf(app, '[data-testid="filing-running-badge"]'), null);
  await app.screenshot(artifactPath("filing-panel-upload.png"));
  pages.push(await app.bodyText());
  await secretsOnlyInStores([TOKEN], {
    store: stores.filing,
    kept: TOKEN,
    saved: "upload-batch",
    logged: "批量云端上传完成",
  });
});

test("the 网立账号 tab: a login test, a wrong password, the right one saved, then used by the robot; a copy into another batch", async () => {
  pages = [];
  await openSampleBatch(app);
  await openSettings();
  await showTab("网立账号");
  await typeInto("#court-username", USER);
  await typeInto("#court-password", PASSWORD);
  await clickInDialog("测试登录");
  await waitText(
    app,
    '[data-testid="court-message"]',
    (t) => t === "✓ 已登录（方式：账号密码登录）",
    "the login line",
    {
      timeout: 30000,
    },
  );
  assert.equal(await valueOf("#court-password"), "", "the stored password left its field");
  await app.screenshot(artifactPath("filing-settings-court.png"));
  pages.push(await app.bodyText());

  await typeInto("#court-password", WRONG);
  await clickInDialog("测试登录");
  await waitText(app, '[data-testid="court-message"]', (t) => t.startsWith("✗ "), "the failed login", {
    timeout: 30000,
  });
  pages.push(await app.bodyText());
  await typeInto("#court-password", PASSWORD);
  await clickInDialog(`保存到批次「${BATCH}」`);
  await waitText(app, 'label[for="court-password"]', (t) => t === "密码（已设置，留空保留原值）", "the stored mark");
  assert.equal(await valueOf("#court-password"), "");
  await closeSettings();

  // The next robot run logs in to the site with the account saved here.
  const target = cases[1];
  const result = await invokeOk(app, "court_rpa_file", {
    partyId: target.party_id,
    batch: BATCH,
    submit: true,
    headless: true,
  });
  assert.equal(result.ok, true, JSON.stringify(result));
  const site = JSON.parse(readFileSync(path.join(standin, "court_site.json"), "utf8"));
  const filed = Object.values(site.cases).filter((c) => c.party_id === target.party_id);
  assert.ok(filed.length >= 1, "the site holds the case");
  assert.ok(
    filed.every((c) => c.account === USER),
    JSON.stringify(filed),
  );

  // Another batch, with its own password, takes the sample batch's account.
  await invokeOk(app, "create_batch", {
    name: OTHER,
    casesDir: path.join(root, "sample", "cases"),
    taizhangPath: path.join(root, "sample", "台账.xlsx"),
  });
  assert.equal((await invokeOk(app, "court_rpa_set_password", { password: OTHER_PASSWORD, batch: OTHER })).ok, true);
  await reloadPage(app);
  await openBatch(app, OTHER, 4);
  await openSettings();
  await showTab("网立账号");
  const option = await app.waitForElement(`#court-copy-source option[value="${BATCH}"]`);
  await app.click(option);
  await clickInDialog("复制");
  await waitText(
    app,
    '[data-testid="court-message"]',
    (t) => t === `✓ 已从「${BATCH}」复制账号设置（含密码）`,
    "the copy line",
  );
  await app.waitFor(async () => (await valueOf("#court-username")) === USER, { what: "the copied account" });
  const kept = await invokeOk(app, "court_rpa_get_config", { batch: BATCH });
  assert.equal(kept.username, USER);
  assert.equal(kept.has_password, true);
  pages.push(await app.bodyText());

  // A password typed here and not saved does not follow to the sample batch's dialog.
  await typeInto("#court-password", TYPED_ONLY);
  await closeSettings();
  await openSampleBatch(app);
  await openSettings();
  await showTab("网立账号");
  await app.waitFor(async () => (await valueOf("#court-username")) === USER, { what: "the sample batch account" });
  assert.equal(await valueOf("#court-password"), "");
  await closeSettings();
  await secretsOnlyInStores([PASSWORD, WRONG, OTHER_PASSWORD, TYPED_ONLY], {
    store: stores.court,
    kept: PASSWORD,
    saved: "config-save-batch",
  });
});

// After a test: `secrets` occur only in the owner-only stores (the one named
// keeps `kept`), not in what the page showed, the console, any console.jsonl,
// the app's standard error, the call log (which saw the `saved` action) or
// any other file of the data folder (`logged`: a console line the test made, looked for in the log first).
async function secretsOnlyInStores(secrets, { store, kept, saved, logged = null }) {
  for (const file of Object.values(stores)) {
    if (existsSync(file)) assert.equal((statSync(file).mode & 0o777).toString(8), "600", file);
  }
  assert.ok(readFileSync(store, "utf8").includes(kept), `${store} keeps its secret`);
  const calls = readFileSync(callLog, "utf8");
  assert.ok(calls.includes(saved), `the call log saw ${saved}`);
  const texts = [
    ...pages,
    (await consoleLines(app)).join("\n"),
    await app.bodyText(),
    readFileSync(stderrCapture, "utf8"), // made by the start wrapper, so it is there even when empty
    calls,
  ];
  // The console writes its log a moment after it shows a line.
  const logWritten = () =>
    filesBelow(dataDir).some((f) => f.endsWith("console.jsonl") && readFileSync(f, "utf8").includes(logged));
  if (logged) await app.waitFor(logWritten, { what: `the console log holding ${logged}` });
  const files = filesBelow(dataDir);
  for (const secret of secrets) {
    for (const t of texts) assert.equal(t.includes(secret), false, `${secret} in a text`);
    for (const file of files) {
      if (Object.values(stores).includes(file)) continue;
      assert.equal(readFileSync(file).includes(Buffer.from(secret)), false, `${secret} in ${file}`);
    }
  }
}
