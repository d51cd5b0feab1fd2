// The children the window starts for a batch, read from the stand-in's call
// log: opening a batch starts one dashboard inspection (and besides it only
// the calls a selection makes, each once), and the batch module is asked for
// the batch's output folder once, whatever the overview, the opening, the
// console and a whole-batch run need of it; a rename makes the next lookup
// ask again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { processesOf } from "./lib/app.mjs";
import { clickButton, invokeOk, openSampleBatch, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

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

test("opening a batch starts one dashboard inspection; its output folder is asked for once", async () => {
  await quiet();
  const from = calls().length;
  await openSampleBatch(app);
  await quiet();
  const opening = calls().slice(from);
  assert.equal(named(opening, "atoms.inspect").length, 1, JSON.stringify(opening));
  const kinds = opening.map((c) => `${c[0]} ${c[1]}`);
  assert.equal(new Set(kinds).size, kinds.length, `each call of the selection once: ${JSON.stringify(kinds)}`);

  // A whole run: console writes, progress figures and the run record all use the kept folder.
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
  assert.equal(lookupsOf(calls(), BATCH).length, 1, JSON.stringify(lookupsOf(calls(), BATCH)));
  assert.equal(named(calls(), "pipeline").length, 1);
});

test("a batch renamed is looked up again under its new name, and then kept again", async () => {
  const renamed = "改名后的批次";
  const result = await invokeOk(app, "update_batch", { batch: BATCH, name: renamed });
  assert.equal(result.ok, true, JSON.stringify(result));
  const from = calls().length;
  for (let i = 0; i < 2; i++) await invokeOk(app, "pipeline_run_record", { batch: renamed });
  assert.equal(lookupsOf(calls().slice(from), renamed).length, 1);
  const old = await app.invoke("pipeline_run_record", { batch: BATCH });
  assert.equal(old.ok, false, "the old name is no batch any more");
  assert.equal(old.error, "批次配置缺少 output_dir");

  // Back under the old name, it is looked up once more.
  assert.equal((await invokeOk(app, "update_batch", { batch: renamed, name: BATCH })).ok, true);
  const back = calls().length;
  await invokeOk(app, "pipeline_run_record", { batch: BATCH });
  await invokeOk(app, "batch_progress_stats", { batch: BATCH });
  assert.equal(lookupsOf(calls().slice(back), BATCH).length, 1);
});
