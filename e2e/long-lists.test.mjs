// A batch whose file plans are longer than one command-line argument may be
// (128 KiB): a few hundred cases with long Chinese names. From the window the
// organiser gathers every case's contract into one folder after "确认执行",
// and "添加共享文件…" copies two outside files into every case; each lands
// exactly once, and the module was run in several parts.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactPath } from "./lib/artifacts.mjs";
import { writeAssetPackage } from "./lib/files.mjs";
import { clickButton, invokeOk, openBatch, reloadPage, textsOf, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const CASES = 300;
const BATCH = "长名批次";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const ONE_ARGUMENT = 128 * 1024;
// A reply longer than this reaches the page in pieces.
const ONE_PIECE = 128 * 1024;
const UNIT = "很长的债务人案件文件夹名称";

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-long-lists-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
const callLog = path.join(scratch, "calls.jsonl");
let app;
let cases; // [{ folder, name, party_id }]

// A debtor name of about 200 bytes, numbered.
const longName = (i) => UNIT.repeat(5) + String(i).padStart(4, "0");
const bytes = (s) => Buffer.byteLength(s);

// `n` debtor folders with a contract each and a CSV ledger naming them.
function writePackage(root, n) {
  const [dir, ledger, made] = writeAssetPackage(root, n, longName, { "借款合同.txt": (i) => `合同 ${i}` });
  return [dir, ledger, made.map((c) => ({ folder: c.folder, name: c.name, source: path.join(c.dir, "借款合同.txt") }))];
}

// The runs of `atoms.fileops <action>` the stand-in recorded.
const runsOf = (action) =>
  readFileSync(callLog, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l))
    .filter((r) => r[0] === "atoms.fileops" && r[1] === action);

before(async () => {
  app = await startSignedIn({ env: { STANDIN_CALL_LOG: callLog }, dataDir });
  const [casesDir, taizhangPath, made] = writePackage(scratch, CASES);
  await invokeOk(app, "create_batch", { name: BATCH, casesDir, taizhangPath });
  // Every case gets its identifier, which the shared files' scope counts.
  const run = await invokeOk(app, "run_pipeline", { batch: BATCH, start: "extract", end: "extract" });
  assert.equal(run.success, CASES, JSON.stringify(run));
  const rows = (await invokeOk(app, "inspect_dashboard", { output })).cases;
  cases = made.map((c) => ({ ...c, party_id: rows.find((r) => r.folder === c.folder)?.party_id }));
  assert.ok(
    cases.every((c) => c.party_id),
    "every case has its identifier",
  );
  // The page read the batch list before the batch was made: start it again.
  await reloadPage(app);
  await openBatch(app, BATCH, CASES);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("the batch's dashboard, longer than a piece, reaches the page as the module wrote it, with its version", async () => {
  const root = await invokeOk(app, "get_project_root", {});
  const bare = spawnSync("python3", ["-m", "atoms.inspect", "--output", output], {
    cwd: root,
    env: { ...process.env, PYTHONPATH: root, KESTRELO_DATA_DIR: dataDir },
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
  assert.equal(bare.status, 0, bare.stderr);
  const text = bare.stdout
    .split("\n")
    .find((l) => l.startsWith("RESULT "))
    ?.slice("RESULT ".length);
  assert.ok(text && bytes(text) > ONE_PIECE, `longer than a piece: ${text && bytes(text)} bytes`);
  const { dashboard_version: version, ...board } = await invokeOk(app, "inspect_dashboard", { output });
  assert.match(String(version), /^[0-9]+$/, "the page's copy is versioned");
  assert.deepEqual(board, JSON.parse(text));
});

const chat = '[data-testid="organise-chat"]';
const replies = () => textsOf(app, `${chat} .organise-assistant[data-testid="organise-msg"]`);

test("the organiser gathers every contract of a batch whose plan is longer than one argument", async () => {
  await clickButton(app, "💬 对话整理");
  await app.waitForElement(chat);
  const input = await app.find(`${chat} textarea`);
  await app.type(input, "把全部案件的借款合同复制到「归集」文件夹");
  await clickButton(app, "发送", { within: chat });
  const reply = await app.waitFor(async () => (await replies()).find((r) => r.includes("逐文件清单")), {
    what: "the plan",
    timeout: 60000,
  });
  assert.match(reply, new RegExp(`逐文件清单：可执行 ${CASES} 项`));

  await clickButton(app, `确认执行（${CASES} 项）`, { within: chat });
  const report = await app.waitFor(async () => (await replies()).find((r) => r.startsWith("执行完成")), {
    what: "the report",
    timeout: 120000,
  });
  assert.equal(report, `执行完成：成功 ${CASES} 项，跳过 0 项\n文件实际落盘目录：${path.join(output, "归集")}`);
  await app.screenshot(artifactPath("long-lists-organised.png"));

  const gathered = readdirSync(path.join(output, "归集")).sort();
  assert.deepEqual(gathered, cases.map((c) => `${c.name}_借款合同.txt`).sort(), "every contract once");
  let planned = 0;
  for (const c of cases) {
    const copy = path.join(output, "归集", `${c.name}_借款合同.txt`);
    assert.equal(readFileSync(copy, "utf8"), readFileSync(c.source, "utf8"), c.folder);
    planned += bytes(c.source) + bytes(copy) + bytes(c.name);
  }
  assert.ok(planned > ONE_ARGUMENT, `the plan holds at least ${planned} bytes`);
  assert.ok(runsOf("apply").length >= 2, "the plan was carried out in parts");
  await clickButton(app, "×", { within: chat });
});

const shared = '[data-testid="shared-files"]';

test("shared files reach every case of a batch whose copy plan is longer than one argument, once each", async () => {
  const files = ["营业执照.pdf", "公告.txt"].map((name, i) => {
    const file = path.join(scratch, name);
    writeFileSync(file, `共享文件 ${i}`);
    return file;
  });
  const appliesBefore = runsOf("apply").length;
  await app.portal.choose(async () => {
    await clickButton(app, "添加共享文件…", { within: '[data-testid="batch-view"]' });
    await app.waitForElement(shared);
    await clickButton(app, "选择文件…", { within: shared });
  }, files);
  await waitText(app, shared, (t) => t.includes("营业执照.pdf") && t.includes("公告.txt"), "both chips");
  const all = await app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.textContent === arguments[1]).querySelector('input');`,
    [shared, `全部案件（${CASES}）`],
  );
  await app.click(all[ELEMENT]);
  await clickButton(app, `预览复制计划（${CASES} 案件 × 2 文件）`, { within: shared });
  await waitText(app, `${shared} .organise-plan-summary`, (t) => t === `将复制 ${2 * CASES} 项`, "the plan", {
    timeout: 60000,
  });
  await clickButton(app, `确认复制（${2 * CASES} 项）`, { within: shared });
  await waitText(
    app,
    '[data-testid="shared-files-status"]',
    (t) => t === `✓ 执行完成：成功 ${2 * CASES} 项，跳过 0 项`,
    "the status",
    { timeout: 120000 },
  );

  let planned = 0;
  for (const c of cases) {
    const folder = path.join(output, "files", c.party_id);
    const names = readdirSync(folder);
    for (const file of files) {
      const base = path.basename(file);
      assert.deepEqual(
        names.filter((n) => n.includes(base.split(".")[0])),
        [base],
        `${c.folder} has ${base} once`,
      );
      assert.equal(readFileSync(path.join(folder, base), "utf8"), readFileSync(file, "utf8"));
      planned += bytes(c.name) + bytes(file) + bytes(path.join(folder, base));
    }
  }
  assert.ok(planned > ONE_ARGUMENT, `the plan holds at least ${planned} bytes`);
  assert.ok(runsOf("apply").length - appliesBefore >= 2, "the copies were made in parts");
});
