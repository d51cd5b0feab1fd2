// The children the window starts for a batch, read from the stand-in's call
// log: opening a batch starts one dashboard inspection (and besides it only
// the calls a selection makes, each once, apart from the output-folder
// lookups), and the batch module is asked for the batch's output folder by
// every call that needs it, so a change made beside the app is seen at once.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { processesOf } from "./lib/app.mjs";
import { clickButton, invokeOk, openSampleBatch, waitText } from "./lib/page.mjs";
import { sampleOutput, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-children-"));
const callLog = path.join(scratch, "calls.jsonl");
let app;

before(async () => {
  app = await startSignedIn({ env: { STANDIN_CALL_LOG: callLog } });
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const calls = () =>
  readFileSync(callLog, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
const named = (list, module, action) =>
  list.filter((c) => c[0] === module && (action === undefined || c[1] === action));
const lookupsOf = (list, batch) => named(list, "atoms.batch", "show-output").filter((c) => c[3] === batch);

// Until no child of the app runs and the call log has not grown for half a second.
async function quiet() {
  let last = -1;
  let still = 0;
  while (still < 5) {
    await new Promise((r) => setTimeout(r, 100));
    const now = calls().length;
    const busy = processesOf(app.dataDir).some((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("python");
      } catch {
        return false;
      }
    });
    still = busy || now !== last ? 0 : still + 1;
    last = now;
  }
}

test("opening a batch starts one dashboard inspection and each call of the selection once", async () => {
  await quiet();
  const from = calls().length;
  await openSampleBatch(app);
  await quiet();
  const opening = calls().slice(from);
  assert.equal(named(opening, "atoms.inspect").length, 1, JSON.stringify(opening));
  const kinds = opening.map((c) => `${c[0]} ${c[1]}`).filter((k) => k !== "atoms.batch show-output");
  assert.equal(new Set(kinds).size, kinds.length, `each call of the selection once: ${JSON.stringify(kinds)}`);
  assert.ok(lookupsOf(opening, BATCH).length >= 1, "the folder is asked of the batch module");

  await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
  await waitText(
    app,
    '[data-testid="run-record"] .run-record-title',
    (t) => /完成 4\/4/.test(t ?? ""),
    "the record of the run",
    {
      timeout: 60000,
    },
  );
  await quiet();
  assert.equal(named(calls(), "pipeline").length, 1);
});

// As a user would beside the app: the stand-in's own batch module, on the app's data.
async function besideTheApp(...args) {
  const root = await invokeOk(app, "get_project_root", {});
  const done = spawnSync("python3", ["-m", "atoms.batch", ...args], {
    cwd: root,
    env: { ...process.env, PYTHONPATH: root, KESTRELO_DATA_DIR: app.dataDir },
    encoding: "utf8",
  });
  assert.equal(done.status, 0, done.stderr);
}

const consoleLines = (folder) => {
  try {
    return readFileSync(path.join(folder, "log", "console.jsonl"), "utf8");
  } catch {
    return "";
  }
};

test("a batch renamed is looked up under its new name on every call", async () => {
  const renamed = "改名后的批次";
  const result = await invokeOk(app, "update_batch", { batch: BATCH, name: renamed });
  assert.equal(result.ok, true, JSON.stringify(result));
  const from = calls().length;
  for (let i = 0; i < 2; i++) await invokeOk(app, "pipeline_run_record", { batch: renamed });
  assert.equal(lookupsOf(calls().slice(from), renamed).length, 2);
  const old = await app.invoke("pipeline_run_record", { batch: BATCH });
  assert.equal(old.ok, false, "the old name is no batch any more");
  assert.equal(old.error, "批次配置缺少 output_dir");
  assert.equal((await invokeOk(app, "update_batch", { batch: renamed, name: BATCH })).ok, true);
});

test("a batch whose output folder is changed or that is deleted beside the app is seen by the next call", async () => {
  const moved = path.join(scratch, "moved-output");
  await besideTheApp("update", "--batch", BATCH, "--output", moved);
  const line = JSON.stringify([{ type: "system", content: "beside-the-app", variant: "default" }]);
  await invokeOk(app, "console_append", { batch: BATCH, linesJson: line });
  assert.match(consoleLines(moved), /beside-the-app/, "the page's console line goes to the new folder");
  assert.doesNotMatch(consoleLines(sampleOutput(app)), /beside-the-app/, "and not to the old one");
  const record = await app.invoke("pipeline_run_record", { batch: BATCH });
  assert.equal(record.ok, true, JSON.stringify(record));
  assert.equal(record.value, null, "the new folder holds no run record yet");

  await besideTheApp("delete", "--batch", BATCH);
  const after = await app.invoke("console_append", { batch: BATCH, linesJson: line });
  assert.equal(after.ok, false, "a deleted batch has no folder to write into");
  assert.equal(after.error, "批次配置缺少 output_dir");
  const gone = await app.invoke("pipeline_run_record", { batch: BATCH });
  assert.equal(gone.ok, false);
  assert.equal(gone.error, "批次配置缺少 output_dir");
});
