// A case's documents and materials in the real window, on the sample batch
// after its steps ran: the complaint with a replacement simulated and then
// written by the step, catalogue rows merged, excluded and restored through
// the chat, the materials' opener, upload flag, adding and package, the
// complaint's save-as, and the backfill of stamped scans
// from the batch view (matched by name and by the first page's text, written
// with the linkage, and a second backfill that is only partly written).
//
// Every native dialog is answered through the suite's desktop portal, which
// also records what the app hands to the desktop's opener.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { withoutDesktopApps } from "./lib/portal.mjs";
import { artifactPath } from "./lib/artifacts.mjs";
import {
  buttonNamed,
  clickButton,
  invokeOk,
  openCaseTab,
  openSampleBatch,
  settle,
  textOf,
  viewStill,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-documents-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const scans = path.join(scratch, "scans");
const DIALOG = '[data-testid="backfill-dialog"]';
let app;
let cases;

const pidOf = (name) => cases.find((c) => c.name === name).party_id;

// The view, once its chat has loaded and it stands still: what loads later
// pushes what is below it down, and a click would land beside its target.
async function showView(label, testId) {
  await clickButton(app, label, { within: ".case-view-nav" });
  await app.waitForElement(`[data-testid="${testId}"] .ea-chat-wrap[data-ready="true"]`);
  await viewStill(app, within(testId));
}

const within = (testId) => `[data-testid="${testId}"]`;

async function sendChat(testId, text) {
  await app.type(await app.find(`${within(testId)} .chat-input`), text);
  await clickButton(app, "发送", { within: within(testId) });
  await app.waitFor(() => buttonNamed(app, "应用此操作", within(testId)), { what: `the operation of ${text}` });
}

async function applyPending(testId) {
  await viewStill(app, within(testId));
  await clickButton(app, "应用此操作", { within: within(testId) });
}

const rowNames = (testId) =>
  app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' tr.ea-row')].map((r) => r.querySelector('td.mono').textContent);`,
    [within(testId)],
  );

async function tick(testId, n) {
  const boxes = await app.findAll(`${within(testId)} tr.ea-row input[type="checkbox"]`);
  await app.click(boxes[n]);
}

const caseFile = (name, ...parts) => path.join(output, "files", pidOf(name), ...parts);

// A PDF with a text layer, as the stand-in's own writer makes it.
function textPdf(file, title, lines) {
  execFileSync(
    "/usr/bin/python3",
    [
      "-c",
      "import sys; from atoms._base import pdf_files; pdf_files.write_pdf(sys.argv[1], sys.argv[2], sys.argv[3:])",
      file,
      title,
      ...lines,
    ],
    { env: { ...process.env, PYTHONPATH: path.join(ROOT, "resources") } },
  );
  return file;
}

async function openBackfill() {
  await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
  await app.waitForElement('[data-testid="batch-view"]');
  await clickButton(app, "回填盖章扫描件…", { within: '[data-testid="run-controls"]' });
  await app.waitForElement(DIALOG);
}

async function pickAndMatch(paths) {
  const call = await app.portal.choose(() => clickButton(app, "选择扫描件…", { within: DIALOG }), paths);
  await waitText(app, DIALOG, (t) => t.includes(`${paths.length} 个文件`), "the picked scans");
  await clickButton(app, "开始匹配", { within: DIALOG });
  return call;
}

const reviewRows = () =>
  app.execute(
    `return [...document.querySelectorAll('${DIALOG} tr.backfill-row')].map((tr) => ({
       file: tr.dataset.file,
       case: tr.querySelector('select[aria-label="案件"]').value,
       target: tr.querySelector('input[aria-label="目标文件名"]').value,
       match: tr.lastElementChild.textContent,
     }));`,
  );

before(async () => {
  mkdirSync(scans, { recursive: true });
  app = await startSignedIn({
    env: { STANDIN_BACKFILL_DELAY_MS: "400", ...withoutDesktopApps(path.join(scratch, "share")) },
    dataDir,
  });
  cases = await runSampleSteps(app);
  await openSampleBatch(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("起诉状: a replacement is simulated in the preview, and regenerating writes it into the .docx", async () => {
  const pid = pidOf("张三");
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("起诉状", "complaint-adjust");
  await waitText(app, within("complaint-preview"), (t) => t.includes("经催收仍未清偿"), "the complaint text");

  await sendChat("complaint-adjust", "把「经催收仍未清偿」改成「经多次催收仍未清偿」");
  await applyPending("complaint-adjust");
  await waitText(app, `${within("complaint-preview")} .badge`, (t) => t === "替换文案已模拟 1 条", "the badge");
  assert.match(await textOf(app, within("complaint-preview")), /经多次催收仍未清偿/);

  await clickButton(app, "重新生成起诉状", { within: within("complaint-adjust") });
  await app.waitFor(
    () =>
      app.execute(
        `const p = document.querySelector('[data-testid="complaint-preview"]');
         return !!p && p.textContent.includes('经多次催收仍未清偿') && !p.querySelector('.badge');`,
      ),
    { what: "the regenerated complaint in the preview" },
  );
  const docx = path.join(output, "民事起诉状", `民事起诉状-${pid}.docx`);
  const xml = execFileSync("unzip", ["-p", docx, "word/document.xml"], { encoding: "utf8" });
  assert.match(xml, /经多次催收仍未清偿/);
  assert.doesNotMatch(xml, /经催收仍未清偿/);
});

test("证据目录: two rows merged through the form show as one row; an excluded row comes back from its chip", async () => {
  await openCaseTab(app, "李四_HT2023002", "李四");
  await showView("证据目录", "evidence-adjust");
  const before = await app.waitFor(
    async () => {
      const names = await rowNames("evidence-adjust");
      return names.length >= 4 ? names : null;
    },
    { what: "the catalogue rows" },
  );

  await tick("evidence-adjust", 0);
  await tick("evidence-adjust", 1);
  await clickButton(app, "合并所选为一行", { within: within("evidence-adjust") });
  const nameField = await app.find('.bulk-name-form input[placeholder="请输入名称"]');
  assert.equal(
    await app.execute("return document.activeElement === arguments[0];", [
      { "element-6066-11e4-a52e-4f735466cecf": nameField },
    ]),
    true,
  );
  await app.screenshot(artifactPath("bulk-name-form.png"));
  await app.type(nameField, "合同一组");
  await clickButton(app, "确定", { within: ".bulk-name-form" });
  await applyPending("evidence-adjust");
  await app.waitFor(async () => (await rowNames("evidence-adjust"))[0]?.startsWith("合同一组"), {
    what: "the merged row",
  });
  const merged = (await rowNames("evidence-adjust"))[0];
  assert.equal(merged, `合同一组成员：${before[0]}、${before[1]}`);
  assert.equal((await rowNames("evidence-adjust")).length, before.length - 1);

  await viewStill(app, within("evidence-adjust"));
  await tick("evidence-adjust", 1);
  await clickButton(app, "排除所选", { within: within("evidence-adjust") });
  await applyPending("evidence-adjust");
  const chip = await waitText(
    app,
    '[data-testid="excluded-chip"]',
    (t) => t === `已排除：${before[2]}恢复`,
    "the chip",
  );
  assert.ok(chip);
  assert.equal((await rowNames("evidence-adjust")).includes(before[2]), false);
  await clickButton(app, "恢复", { within: '[data-testid="excluded-chip"]' });
  await app.waitFor(
    async () =>
      (await app.execute(`return document.querySelector('[data-testid="excluded-chip"]');`)) === null &&
      (await rowNames("evidence-adjust")).includes(before[2]),
    { what: "the row restored" },
  );
});

test('案件材料: "不上传" shows the badge and "恢复上传" clears it; another case starts with no selection', async () => {
  await openCaseTab(app, "王五_HT2023003", "王五");
  await showView("案件材料", "material-adjust");
  const row = `${within("material-adjust")} tr.ea-row[data-file="扫描件_身份证_001.png"]`;
  await app.waitForElement(row);
  await app.execute(
    `document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));`,
    [row],
  );
  const opened = await app.portal.waitFor(() => app.portal.opened()[0], "the file handed to the opener");
  assert.equal(
    opened.file ?? decodeURIComponent(new URL(opened.uri).pathname),
    path.join(output, "files", pidOf("王五"), "扫描件_身份证_001.png"),
  );
  await clickButton(app, "不上传", { within: row });
  await waitText(app, `${row} .badge-noupload`, (t) => t === "不上传", "the 不上传 badge");
  await clickButton(app, "恢复上传", { within: row });
  await app.waitFor(
    () =>
      app.execute(
        `return !!document.querySelector(arguments[0]) && !document.querySelector(arguments[0] + ' .badge-noupload');`,
        [row],
      ),
    { what: "the badge cleared" },
  );

  await viewStill(app, within("material-adjust"));
  await tick("material-adjust", 0);
  await waitText(
    app,
    `${within("material-adjust")} .doc-adjust-bulk`,
    (t) => t.startsWith("已选 1 项"),
    "the bulk bar",
  );
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("案件材料", "material-adjust");
  await settle(app);
  assert.equal(await app.execute(`return document.querySelector('.doc-adjust-bulk');`), null);
});

test('起诉状 "另存为…" proposes the complaint\'s file name and writes the file', async () => {
  const pid = pidOf("张三");
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("起诉状", "complaint-adjust");
  const dst = path.join(scratch, "另存的起诉状.docx");
  const call = await app.portal.choose(() => clickButton(app, "另存为…", { within: within("complaint-preview") }), dst);
  await waitText(app, within("complaint-adjust"), (t) => t.includes(`✓ 已另存为：${dst}`), "the save status");
  assert.equal(call.method, "SaveFile");
  assert.equal(call.options.current_name, `民事起诉状-${pid}.docx`);
  const generated = path.join(output, "民事起诉状", `民事起诉状-${pid}.docx`);
  assert.equal(readFileSync(dst).equals(readFileSync(generated)), true);
});

test('案件材料: "添加材料…" and "放入案件" put the file in its group; "案件材料包" gives a zip without what is not uploaded', async () => {
  const pid = pidOf("王五");
  await openCaseTab(app, "王五_HT2023003", "王五");
  await showView("案件材料", "material-adjust");
  const extra = textPdf(path.join(scans, "身份证_王五_背面.pdf"), "身份证", ["王五"]);
  const call = await app.portal.choose(
    () => clickButton(app, "添加材料…", { within: within("material-adjust") }),
    [extra],
  );
  assert.equal(call.title, "选择要放入本案的材料（盖章扫描件/补充文书，可多选）…");
  assert.equal(call.options.multiple, true);
  assert.notEqual(call.options.directory, true);
  await waitText(app, '[data-testid="material-addbar"]', (t) => t.startsWith("放入 1 个文件："), "the add bar");
  await clickButton(app, "放入案件", { within: '[data-testid="material-addbar"]' });
  await waitText(app, '[data-testid="material-add-status"]', (t) => t.startsWith("已放入 1 个文件"), "the add status", {
    timeout: 30000,
  });
  const group = await app.waitFor(
    () =>
      app.execute(
        `const row = document.querySelector('[data-testid="material-adjust"] tr.ea-row[data-file="身份证_王五_背面.pdf"]');
         if (!row) return null;
         let g = row.previousElementSibling;
         while (g && !g.dataset.group) g = g.previousElementSibling;
         return g ? g.dataset.group : null;`,
      ),
    { what: "the added file in its group" },
  );
  assert.equal(group, "原被告身份证明材料");

  // Flagged "不上传", a file stays out of the package as it does of the upload.
  const flow = `${within("material-adjust")} tr.ea-row[data-file="还款流水.txt"]`;
  await viewStill(app, within("material-adjust"));
  await clickButton(app, "不上传", { within: flow });
  await waitText(app, `${flow} .badge-noupload`, (t) => t === "不上传", "the 不上传 badge");

  const zip = path.join(scratch, "材料包.zip");
  await viewStill(app, within("material-adjust"));
  const saved = await app.portal.choose(
    () => clickButton(app, "案件材料包", { within: within("material-adjust") }),
    zip,
  );
  await waitText(app, within("material-adjust"), (t) => t.includes("✓ 已导出材料包："), "the package status", {
    timeout: 30000,
  });
  assert.equal(saved.options.current_name, `${pid}-材料包.zip`);
  const listing = execFileSync("unzip", ["-Z1", zip], { encoding: "utf8" }).split("\n").filter(Boolean);
  assert.ok(listing.includes("材料/身份证_王五_背面.pdf"), listing.join(", "));
  assert.ok(listing.includes("材料/扫描件_身份证_001.png"), listing.join(", "));
  assert.equal(listing.includes("材料/还款流水.txt"), false, listing.join(", "));
  await clickButton(app, "恢复上传", { within: flow });
});

test("at 1280×800 the backfill review shows every column, 动作 and the confidence included, without sideways scrolling", async (t) => {
  t.after(async () => {
    const left = await buttonNamed(app, "取消", DIALOG);
    if (left) await app.click(left);
    await app.waitFor(async () => (await app.findAll(DIALOG)).length === 0, { what: "the dialog closed" });
  });
  assert.deepEqual(await app.execute("return [window.innerWidth, window.innerHeight];"), [1280, 800]);
  const dir = path.join(scans, "layout");
  mkdirSync(dir, { recursive: true });
  const named = textPdf(path.join(dir, "民事起诉状_张三_盖章扫描件_第一批.pdf"), "民事起诉状", ["盖章件"]);
  const read = textPdf(path.join(dir, "SKM_C300i_20240611_0007.pdf"), "授权委托书", ["委托人：李四"]);
  await openBackfill();
  await pickAndMatch([named, read]);
  await app.waitForElement(`${DIALOG} [data-testid="backfill-review"]`);
  await settle(app);
  await app.screenshot(artifactPath("backfill-review-1280x800.png"));
  // Each cell that must be checked: in the window, inside the table's
  // scrolling box, and the topmost thing at its middle (not covered).
  const layout = await app.execute(
    `const wrap = document.querySelector(arguments[0] + ' .backfill-table-wrap');
     const box = wrap.getBoundingClientRect();
     const seen = (e) => {
       const r = e.getBoundingClientRect();
       const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       return r.width > 0 && r.left >= box.left && r.right <= box.right && r.right <= window.innerWidth &&
         !!top && (top === e || e.contains(top) || top.contains(e));
     };
     const heads = [...wrap.querySelectorAll('th')];
     const rows = [...wrap.querySelectorAll('tr.backfill-row')];
     return {
       sideways: wrap.scrollWidth - wrap.clientWidth,
       heads: heads.filter(seen).map((h) => h.textContent),
       actions: rows.map((r) => [...r.cells[3].querySelectorAll('label')].filter(seen).map((l) => l.textContent)),
       fields: rows.map((r) => [...r.querySelectorAll('input[aria-label], select')].filter(seen).map((f) => f.getAttribute('aria-label'))),
       confidence: rows.map((r) => (seen(r.cells[6]) ? r.cells[6].textContent : null)),
       // A cell's text is not cut off, and every field fits inside its cell
       // (a select cuts its own long option text, as selects do).
       clipped: rows.flatMap((r) => [...r.cells].filter((c) => {
         const cell = c.getBoundingClientRect();
         const fields = [...c.querySelectorAll('input, select')];
         if (fields.length === 0) return c.scrollWidth > c.clientWidth;
         return fields.some((f) => { const b = f.getBoundingClientRect(); return b.left < cell.left || b.right > cell.right; });
       }).map((c) => \`\${r.dataset.file}:\${c.cellIndex}\`)),
     };`,
    [DIALOG],
  );
  assert.equal(layout.sideways, 0, "the table scrolls sideways");
  assert.deepEqual(layout.heads, ["文件", "案件", "文书类型", "动作", "目标文件名", "证明事项", "匹配"]);
  assert.deepEqual(layout.actions, [
    ["替换", "新增"],
    ["替换", "新增"],
  ]);
  assert.deepEqual(layout.fields, [
    ["案件", "文书类型", "目标文件名", "证明事项"],
    ["案件", "文书类型", "目标文件名", "证明事项"],
  ]);
  for (const text of layout.confidence) assert.match(text ?? "", /\d+%$/, "the confidence is in view");
  assert.deepEqual(layout.clipped, [], "no cell cuts its content off (long file names break), no field sticks out");
});

test("two scans matched by name and by first page, written with the linkage", async () => {
  const complaint = textPdf(path.join(scans, "民事起诉状_张三.pdf"), "民事起诉状", ["盖章件"]);
  const skm = textPdf(path.join(scans, "SKM_0001.pdf"), "授权委托书", ["委托人：李四"]);
  await openBackfill();
  assert.equal(await textOf(app, `${DIALOG} .onboard-head h3`), `回填盖章扫描件\u3000·\u3000${BATCH}`);
  const call = await pickAndMatch([complaint, skm]);
  assert.equal(call.method, "OpenFile");
  assert.equal(call.title, "选择盖章扫描件（可多选）…");
  assert.equal(call.options.multiple, true);
  await waitText(app, '[data-testid="backfill-phase"]', (t) => /^(匹配|VLM 识别) \d+\/2/.test(t), "a phase text");
  await app.waitForElement(`${DIALOG} [data-testid="backfill-review"]`);
  // In the order the dialog gave them back, which is the chooser's.
  const rows = (await reviewRows()).sort((a, b) => (a.file < b.file ? 1 : -1));
  assert.deepEqual(
    rows.map((r) => [r.file, r.case, r.target]),
    [
      ["民事起诉状_张三.pdf", pidOf("张三"), "诉状.pdf"],
      ["SKM_0001.pdf", pidOf("李四"), "委托书.pdf"],
    ],
  );
  assert.match(rows[0].match, /^文件名/);
  assert.match(rows[1].match, /^VLM 识别/);
  await app.screenshot(artifactPath("backfill-review.png"));

  await clickButton(app, "执行回填（2 项）", { within: DIALOG });
  await waitText(app, '[data-testid="backfill-result"]', (t) => t === "回填完成 2/2", "the result", { timeout: 30000 });
  const linkage = await app.findAll('[data-testid="backfill-linkage-row"]');
  assert.equal(linkage.length, 2);
  assert.equal(readFileSync(caseFile("张三", "诉状.pdf")).equals(readFileSync(complaint)), true);
  assert.equal(readFileSync(caseFile("李四", "委托书.pdf")).equals(readFileSync(skm)), true);
  const generated = path.join(output, "民事起诉状", `民事起诉状-${pidOf("张三")}.docx`);
  assert.equal(existsSync(generated), true, "the generated complaint stays");
  assert.deepEqual(readdirSync(caseFile("张三", "_archive")), [path.basename(generated)]);
  await clickButton(app, "完成", { within: DIALOG });

  await openCaseTab(app, "张三_HT2023001", "张三");
  await clickButton(app, "流水线", { within: ".case-view-nav" });
  await app.waitFor(
    () => app.execute(`const b = document.querySelector('.case-step[data-step="checks"]'); return !!b && !b.disabled;`),
    { what: "6. 质检 enabled" },
  );
  await clickButton(app, "案件材料", { within: ".case-view-nav" });
  await app.waitForElement('[data-testid="material-adjust"] tr.ea-row[data-file="诉状.pdf"]');

  // The stamped complaint is a material of the case, never an exhibit of its
  // own catalogue: neither in the view nor in the catalogue the linkage wrote.
  await showView("证据目录", "evidence-adjust");
  const exhibits = await app.waitFor(
    async () => {
      const names = await rowNames("evidence-adjust");
      return names.length > 0 ? names : null;
    },
    { what: "the catalogue rows" },
  );
  assert.equal(
    exhibits.some((n) => n.includes("诉状")),
    false,
    exhibits.join("、"),
  );
  const written = await invokeOk(app, "inspect_evidence", { output, partyId: pidOf("张三") });
  assert.equal(written.entries.length, exhibits.length, written.entries.join("\n"));
  assert.equal(
    written.entries.some((e) => e.includes("诉状")),
    false,
    written.entries.join("\n"),
  );
});

test("a second backfill with a name taken in the case reads as partial, with its error", async () => {
  writeFileSync(caseFile("王五", "补充_王五.pdf"), "kept");
  const taken = textPdf(path.join(scans, "补充_王五.pdf"), "补充", ["王五"]);
  const fresh = textPdf(path.join(scans, "催收记录_赵六.pdf"), "催收记录", ["赵六"]);
  await openBackfill();
  await pickAndMatch([taken, fresh]);
  await app.waitForElement(`${DIALOG} [data-testid="backfill-review"]`);
  await clickButton(app, "执行回填（2 项）", { within: DIALOG });
  await waitText(
    app,
    '[data-testid="backfill-result"]',
    (t) => t === "回填部分完成 1/2\u3000跳过 1",
    "the partial result",
    {
      timeout: 30000,
    },
  );
  const errors = await app.execute(
    `return [...document.querySelectorAll('${DIALOG} .onboard-err')].map((e) => e.textContent);`,
  );
  assert.deepEqual(errors, [`✕ ${taken}：目标文件已存在（未覆盖）：补充_王五.pdf`]);
  assert.equal(readFileSync(caseFile("王五", "补充_王五.pdf"), "utf8"), "kept");
  assert.equal(existsSync(caseFile("赵六", "催收记录_赵六.pdf")), true);
  await clickButton(app, "完成", { within: DIALOG });
});
