// Deleting a batch with its output folder from the batch manager: a folder
// that only carries the stand-in's mark, outside its output root, is kept,
// and the manager says so; the batch stays.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { clickButton, invokeOk, reloadPage, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const BATCH = "标记目录批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-delete-output-"));
const planted = path.join(scratch, "planted");
let app;

before(async () => {
  mkdirSync(path.join(scratch, "cases", "张三_HT1"), { recursive: true });
  writeFileSync(path.join(scratch, "cases", "张三_HT1", "借款合同.txt"), "合同");
  // A copied mark: the folder was never made for this batch.
  mkdirSync(planted);
  writeFileSync(path.join(planted, ".standin-output"), "made for a batch; deleted with it when asked\n");
  writeFileSync(path.join(planted, "keep.txt"), "keep");
  app = await startSignedIn();
  await invokeOk(app, "create_batch", {
    name: BATCH,
    casesDir: path.join(scratch, "cases"),
    taizhangPath: path.join(process.cwd(), "resources", "sample", "台账.xlsx"),
    output: planted,
  });
  // The page read the batch list before the batch was made: start it again.
  await reloadPage(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("a marked folder outside the output root is kept and the manager says so", async () => {
  await clickButton(app, "管理", { within: ".batch-bar" });
  await app.waitForElement('[data-testid="batch-manager"]');
  await clickButton(app, "删除", { within: `[data-batch="${BATCH}"]` });
  const box = await app.waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll('.batch-mgmt-check')].find((l) => l.textContent === arguments[0])?.querySelector('input') || null;`,
        [`同时删除输出目录 ${planted}（不可恢复）`],
      ),
    { what: "the box of the output folder" },
  );
  await app.click(Object.values(box)[0]);
  await clickButton(app, "确认删除", { within: ".batch-mgmt-confirm" });
  await clickButton(app, "取消", { within: ".batch-mgmt-confirm" });
  const message = await waitText(
    app,
    ".batch-mgmt-msg",
    (t) => t.includes("目录已保留"),
    "the reason the delete was refused",
  );
  assert.ok(message.includes(`也不是为该批次创建的目录），目录已保留：${planted}`), message);

  assert.equal(readFileSync(path.join(planted, "keep.txt"), "utf8"), "keep");
  assert.ok(existsSync(path.join(planted, ".standin-output")));
  assert.ok(
    (await invokeOk(app, "list_batches")).batches.some((b) => b.name === BATCH),
    "the batch stays",
  );
});
