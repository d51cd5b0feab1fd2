// A case folder unpacked from an archive made with another code page (a GBK
// name): the case list shows it with U+FFFD, and the window's step and
// whole-batch run tell the user to rename it, while the other case runs.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { clickButton, invokeOk, openBatch, reloadPage, textsOf, waitConsoleLine, waitText } from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const BATCH = "乱码目录批次";
// "张三" in GBK, then "_HT1": each of the four invalid sequences shows as U+FFFD.
const GBK_NAME = Buffer.concat([Buffer.from([0xd5, 0xc5, 0xc8, 0xfd]), Buffer.from("_HT1")]);
const SHOWN = "\ufffd\ufffd\ufffd\ufffd_HT1";
const PLAIN = "李四_HT2";
const REFUSAL = `文件夹名不是有效的 UTF-8，请重命名后再处理: ${SHOWN}`;

const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-names-"));
let app;

before(async () => {
  const cases = path.join(scratch, "cases");
  const gbk = Buffer.concat([Buffer.from(cases + path.sep), GBK_NAME]);
  mkdirSync(gbk, { recursive: true });
  writeFileSync(Buffer.concat([gbk, Buffer.from("/借款合同.txt")]), "合同");
  mkdirSync(path.join(cases, PLAIN), { recursive: true });
  writeFileSync(path.join(cases, PLAIN, "借款合同.txt"), "合同");
  app = await startSignedIn();
  await invokeOk(app, "create_batch", {
    name: BATCH,
    casesDir: cases,
    taizhangPath: path.join(process.cwd(), "resources", "sample", "台账.xlsx"),
  });
  // The page read the batch list before the batch was made: start it again.
  await reloadPage(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("a folder whose name is not UTF-8 is listed with U+FFFD and refused by name when run", async () => {
  await openBatch(app, BATCH, 2);
  assert.deepEqual(
    await app.execute(`return [...document.querySelectorAll('.case-row')].map((r) => r.dataset.folder);`),
    [PLAIN, SHOWN],
  );

  // One step of that case from its pipeline view.
  await app.click(await app.find(`.case-row[data-folder="${SHOWN}"] .case-row-label`));
  await app.waitForElement('[data-testid="case-pipeline"]');
  await app.click(await app.find('.case-step[data-step="extract"]'));
  await waitConsoleLine(app, (l) => l.startsWith("[错误] ") && l.includes(REFUSAL), "the refusal of the step");

  // The whole batch: that case fails with the same words, the other one runs.
  await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
  await app.waitForElement('[data-testid="batch-view"]');
  await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
  await waitConsoleLine(app, (l) => l === `[失败汇总] extract ×1：${REFUSAL}`, "the failure summary of the run", {
    timeout: 30000,
  });
  await waitText(app, ".run-record-title", (t) => t.endsWith("完成 1/2\u3000失败 1"), "the record of the run");
  assert.deepEqual(await textsOf(app, ".run-record-error"), [`extract ×1：${REFUSAL}`]);
});
