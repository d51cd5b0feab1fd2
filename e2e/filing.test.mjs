// Filing the sample batch's cases with the courts through the robot, in the
// real window against the stand-in's own courts' site: the precheck chips, a
// run of one ticked case up to the preview with its real screenshot, the
// hand-over from the row, submission, sync and withdrawal, a deleted draft,
// and a leftover submit signal that must not submit. Afterwards no robot
// child, no site port, and the password only in the secret store.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { processesOf } from "./lib/app.mjs";
import { artifactPath } from "./lib/artifacts.mjs";
import { filesBelow } from "./lib/files.mjs";
import { listenersOf } from "./lib/processes.mjs";
import {
  clickButton,
  consoleLines,
  invokeOk,
  openSampleBatch,
  reloadPage,
  settle,
  textOf,
  textsOf,
  waitConsoleLine,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, seedSiteAccount, startSignedIn } from "./lib/start.mjs";
import { untilStill } from "./lib/still.mjs";

const BATCH = "示例批次";
const USER = "13900000077";
const PASSWORD = "Fy-网立-93517";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-filing-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
const standin = path.join(dataDir, ".standin");
const secrets = path.join(standin, "court_rpa_secrets.json");
let app;
let cases; // dashboard rows of the sample batch, after its run
const pages = []; // every page text seen, searched for the password at the end
let listenersBefore; // the sockets our processes listened on before any robot ran (the driver's)

before(async () => {
  app = await startSignedIn({ dataDir });
  cases = await runSampleSteps(app);
  for (const c of cases) assert.equal(c.court_filing, undefined, "no filing record before the robot writes one");

  // The site's account (a salted hash on the site), then the robot's settings
  // and password through the bridge, as the settings dialog will send them.
  await seedSiteAccount(app, USER, PASSWORD);
  const saved = await invokeOk(app, "court_rpa_save_config", {
    payload: JSON.stringify({ username: USER, headless: true }),
  });
  assert.equal(saved.ok, true);
  assert.equal((await invokeOk(app, "court_rpa_set_password", { password: PASSWORD, batch: null })).ok, true);
  const config = await invokeOk(app, "court_rpa_get_config", {});
  assert.equal(config.has_password, true);
  assert.equal(JSON.stringify(config).includes(PASSWORD), false);
  await reloadPage(app);
  listenersBefore = listenersOfOurs();
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

async function openBatch() {
  await openSampleBatch(app);
  await app.waitForElement('[data-testid="filing-panel"]');
}

const row = (c) => `.case-row[data-folder="${c.folder}"]`;
const waitChip = (c, predicate, what) =>
  waitText(app, `${row(c)} [data-testid="filing-chip"]`, predicate, `${c.folder}: ${what}`, { timeout: 30000 });
const panel = '[data-testid="filing-panel"]';
const dialog = '[data-testid="rpa-preview-dialog"]';
const runningBadge = () => textOf(app, '[data-testid="filing-running-badge"]');

async function tick(c) {
  await app.click(await app.find(`${row(c)} .case-row-check`));
  await settle(app);
}

// Leaves `c` the only ticked case of the list.
async function tickOnly(c) {
  const ticked = await app.execute(
    `return [...document.querySelectorAll('.case-row')].filter((r) => r.querySelector('.case-row-check')?.checked).map((r) => r.dataset.folder);`,
  );
  for (const folder of ticked) if (folder !== c.folder) await tick({ folder });
  if (!ticked.includes(c.folder)) await tick(c);
}

async function rowAction(c, action) {
  const css = `${row(c)} [data-testid="filing-action-${action}"]`;
  const button = await app.waitFor(
    async () => {
      const [b] = await app.findAll(css);
      return b && (await app.cmd("GET", `/element/${b}/enabled`)) ? b : null;
    },
    { what: `${action} of ${c.folder}`, timeout: 30000 },
  );
  // A row shows its filing buttons while it holds the focus (or the pointer,
  // or is selected): the focus is what a test can set for certain.
  await app.execute("document.querySelector(arguments[0])?.focus();", [`${row(c)} .case-row-check`]);
  await app.click(button);
}

async function acceptConfirm(text) {
  const shown = await app.waitFor(() => app.alertText(), { what: `the confirm box ${text}` });
  assert.equal(shown, text);
  await app.acceptAlert();
}

// The preview dialog of `c` with its screenshot loaded; answers the image source.
async function previewOf(c) {
  await waitText(
    app,
    `${dialog} .onboard-head`,
    (t) => t.includes("立案预览确认 · " + c.party_id),
    "the preview dialog",
    {
      timeout: 60000,
    },
  );
  return app.waitFor(
    () => app.execute(`const i = document.querySelector('[data-testid="rpa-preview-shot"]'); return i ? i.src : null;`),
    { what: "the preview screenshot" },
  );
}

async function decide(label) {
  await clickButton(app, label, { within: dialog });
  await app.waitFor(async () => (await app.findAll(dialog)).length === 0, { what: "the dialog closed" });
  await app.waitFor(async () => (await runningBadge()) === null, { what: "the run ended", timeout: 30000 });
  pages.push(await app.bodyText());
}

test("one ticked case runs to the preview, is abandoned, handed over, submitted, synced and withdrawn", async () => {
  await openBatch();
  await app.waitFor(async () => (await textsOf(app, '[data-testid="filing-chip"]')).join() === "预检,预检,预检,预检", {
    what: "the precheck chips",
  });
  const [first] = cases;
  await tick(first);
  await clickButton(app, "立选中（1）", { within: panel });

  // While the robot waits at the preview its stage stays on the badge and the row.
  const src = await previewOf(first);
  await app.waitFor(async () => /^立案中·.+/.test((await runningBadge()) ?? ""), { what: "the running badge" });
  await waitChip(first, (t) => /^网立中·.+/.test(t), "the running stage on the row");
  const record = JSON.parse(readFileSync(path.join(output, "files", first.party_id, "court_filing.json"), "utf8"));
  const shot = readFileSync(path.join(standin, "rpa_shots", `${first.party_id}.png`));
  assert.equal(src, "data:image/png;base64," + shot.toString("base64"), "the real screenshot");
  assert.equal(shot.subarray(1, 4).toString(), "PNG");
  assert.equal(record.status, "preview_wait");
  assert.ok(
    [...listenersOfOurs()].some((s) => !listenersBefore.has(s)),
    "the waiting robot serves its site on a port of its own",
  );
  assert.match(await textOf(app, `${dialog} .rpa-preview-court`), /法院/);
  await app.screenshot(artifactPath("filing-preview-dialog.png"));
  pages.push(await app.bodyText());

  await decide("放弃（不提交）");
  await waitChip(first, (t) => t === "待提交", "待提交 after abandoning");

  // The row's ▶ hands the case to the batch tab's panel: a run of the one
  // case, stopped at its preview once more, is logged as stopped.
  const linesBefore = (await consoleLines(app)).length;
  await rowAction(first, "resume");
  await previewOf(first);
  await decide("放弃（不提交）");
  await waitConsoleLine(app, (t) => t === "RPA 立案已停止（完善信息，未提交，站点保留待提交草稿）", "the stopped line");
  const ended = (await consoleLines(app)).slice(linesBefore);
  assert.equal(
    ended.some((t) => t.startsWith("RPA 立案完成")),
    false,
    JSON.stringify(ended),
  );
  const style = await app.execute(
    `const rows = [...document.querySelectorAll('.console-drawer .chat-message')].filter((r) => r.textContent.includes('RPA 立案已停止'));
     return rows.length ? rows[rows.length - 1].className : null;`,
  );
  assert.match(style ?? "", /\blog\b/, "in the plain log style");
  assert.doesNotMatch(style ?? "", /\bsuccess\b/, "not in the success style");
  await waitChip(first, (t) => t === "待提交", "待提交 after stopping");

  // Handed over again, it is submitted this time.
  await rowAction(first, "resume");
  await previewOf(first);
  await decide("确认提交");
  await waitChip(first, (t) => t === "已网立", "已网立 after submitting");

  await rowAction(first, "sync");
  await settle(app);
  await waitChip(first, (t) => t === "已网立", "still 已网立 after the sync");
  await rowAction(first, "withdraw");
  await acceptConfirm("确定撤回该案已提交的立案申请？撤回后需重新立案。");
  await waitChip(first, (t) => t.endsWith("已撤回"), "已撤回");
  await tick(first);
});

test("a second case is deleted and synced; a leftover submit signal still stops a third at its preview", async () => {
  const [, second, third] = cases;
  await openBatch();
  await tickOnly(second);
  await clickButton(app, "立选中（1）", { within: panel });
  await previewOf(second);
  await decide("放弃（不提交）");
  await waitChip(second, (t) => t === "待提交", "待提交");
  await rowAction(second, "del");
  await acceptConfirm("确定删除该案在法院网的未提交草稿？此操作不可恢复。");
  await rowAction(second, "sync");
  await waitChip(second, (t) => t.endsWith("已删除"), "已删除 after the sync");
  await tick(second);

  const leftover = path.join(standin, "rpa_signals", `${third.party_id}_submit`);
  mkdirSync(path.dirname(leftover), { recursive: true });
  writeFileSync(leftover, "left from an earlier run");
  await tick(third);
  await clickButton(app, "立选中（1）", { within: panel });
  await previewOf(third);
  assert.equal(existsSync(leftover), false, "the robot cleared the leftover signal");
  assert.equal(
    JSON.parse(readFileSync(path.join(output, "files", third.party_id, "court_filing.json"), "utf8")).status,
    "preview_wait",
  );
  await decide("放弃（不提交）");
  await waitChip(third, (t) => t === "待提交", "待提交, not submitted");
  // Abandoned at its preview: a draft on the site, not a filed case.
  await waitConsoleLine(
    app,
    (t) => t === "RPA 批量立案：成功 0，失败 1，预检拦截 0",
    "the list run counted as not filed",
  );
});

test("a list run whose login fails is logged as a failure", async () => {
  const [, , third] = cases;
  await openBatch();
  await tickOnly(third);
  await invokeOk(app, "court_rpa_set_password", { password: PASSWORD + "-错", batch: null });
  // The console draws a stream once a second and its end once it has paused:
  // the lines of the run before are counted once they have all been drawn.
  const successes = async () => (await consoleLines(app)).filter((t) => t.startsWith("RPA 批量立案：成功")).length;
  const drawnSuccesses = () => untilStill(successes, { what: "the console", interval: 700 });
  const before = await drawnSuccesses();
  await clickButton(app, "立选中（1）", { within: panel });
  await waitConsoleLine(
    app,
    (t) => t.startsWith("RPA 批量立案失败：") && t.includes("账号或密码错误"),
    "the failure line",
    {
      timeout: 30000,
    },
  );
  await app.waitFor(async () => (await runningBadge()) === null, { what: "the run ended" });
  assert.equal(await drawnSuccesses(), before, "no success line for the failed run");
  await invokeOk(app, "court_rpa_set_password", { password: PASSWORD, batch: null });
  await tick(third);
});

test("a robot killed at its preview leaves no running stage on its row", async () => {
  const [, , , fourth] = cases;
  await openBatch();
  await tickOnly(fourth);
  await clickButton(app, "立选中（1）", { within: panel });
  await previewOf(fourth);
  await waitChip(fourth, (t) => /^网立中·.+/.test(t), "the running stage while it waits");
  const robots = processesOf(dataDir, "atoms.court_rpa");
  assert.equal(robots.length, 1, JSON.stringify(robots));
  process.kill(-robots[0], "SIGKILL");
  await app.waitFor(async () => (await runningBadge()) === null, { what: "the run ended", timeout: 30000 });
  // The end of the run reloads the dashboard; another reload shows the same.
  await waitChip(fourth, (t) => t === "待提交", "the state under the stage after the run");
  await reloadPage(app);
  await openBatch();
  await waitChip(fourth, (t) => t === "待提交", "the state under the stage after a reload");
  const record = JSON.parse(readFileSync(path.join(output, "files", fourth.party_id, "court_filing.json"), "utf8"));
  assert.equal("stage" in record || "stage_at" in record, false, JSON.stringify(record));
  await tick(fourth);
});

// The listening sockets held by the processes of this data directory (the
// driver, the app, its web processes and children), as "pid:inode".
const listenersOfOurs = () => listenersOf(processesOf(dataDir));

test("afterwards no robot child or site port is left and the password is only in the secret store", async () => {
  await app.waitFor(() => processesOf(dataDir, "atoms.court_rpa").length === 0, { what: "no robot child" });
  const left = [...listenersOfOurs()].filter((s) => !listenersBefore.has(s));
  assert.deepEqual(left, [], "no fake-site port listens");
  assert.equal((statSync(secrets).mode & 0o777).toString(8), "600");
  assert.ok(readFileSync(secrets, "utf8").includes(PASSWORD), "the robot can read it back");
  for (const file of filesBelow(dataDir)) {
    if (file === secrets) continue;
    assert.equal(readFileSync(file).includes(Buffer.from(PASSWORD)), false, file);
  }
  for (const text of [...pages, (await consoleLines(app)).join("\n"), await app.bodyText()]) {
    assert.equal(text.includes(PASSWORD), false);
  }
});
