// Answers that land after the user has moved on, and failures shown where
// they happen, in the real window on the sample batch after its steps ran:
// a correction chat's reply that comes after a switch to another case is in
// its own case's conversation and memory file; the filing panel says in its
// own line why its last run failed; an add of two scans that would get one
// name is refused before anything is written.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  buttonNamed,
  clickButton,
  openCaseTab,
  openSampleBatch,
  settle,
  textOf,
  textsOf,
  viewStill,
  waitBatchViewSettled,
  waitConsoleLine,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-answers-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
// While this file exists the table corrections' chat holds its reply.
const hold = path.join(scratch, "chat-hold");
let app;
let cases;

const pidOf = (name) => cases.find((c) => c.name === name).party_id;
const within = (testId) => `[data-testid="${testId}"]`;
const ELEMENT_CHAT = within("table-adjust-element");

async function showView(label, testId, chats = 1) {
  await clickButton(app, label, { within: ".case-view-nav" });
  await app.waitFor(
    () =>
      app.execute(
        `return document.querySelectorAll(arguments[0] + ' .ea-chat-wrap[data-ready="true"]').length === arguments[1];`,
        [within(testId), chats],
      ),
    { what: `${testId} loaded` },
  );
  await viewStill(app, within(testId));
}

const bubbles = (css) => textsOf(app, `${css} .ea-msg .ea-msg-content`);
const memory = (pid, domain) => {
  const file = path.join(output, "files", pid, `对话记忆-${domain}.json`);
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
};

before(async () => {
  app = await startSignedIn({ env: { STANDIN_CHAT_HOLD: hold }, dataDir });
  cases = await runSampleSteps(app);
  await openSampleBatch(app);
});

after(async () => {
  rmSync(hold, { force: true });
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("要素信息: a reply that lands after a switch to another case is in its own case's conversation and memory file", async () => {
  const request = "把逾期本金改成 5.00";
  await openCaseTab(app, "李四_HT2023002", "李四");
  await showView("案件信息", "case-tables", 3);
  writeFileSync(hold, "");
  await app.type(await app.find(`${ELEMENT_CHAT} .chat-input`), request);
  await clickButton(app, "发送", { within: ELEMENT_CHAT });
  // The module has the request and holds its answer.
  await waitConsoleLine(app, (l) => l.includes(`解析：${request}`), "the chat module at work");

  await openCaseTab(app, "张三_HT2023001", "张三");
  rmSync(hold);
  const saved = await app.waitFor(
    () => {
      const file = memory(pidOf("李四"), "element");
      return file && file.messages.length === 2 ? file.messages : null;
    },
    { what: "the reply in 李四's memory file", timeout: 30000 },
  );
  assert.deepEqual(
    saved.map((m) => m.role),
    ["user", "assistant"],
  );
  assert.equal(saved[0].content, request);
  assert.match(saved[1].content, /「逾期本金」改为「5.00」/);
  assert.equal(saved[1].operations[0].column, "逾期本金");
  assert.equal(memory(pidOf("张三"), "element"), null, "nothing of 李四's reply under 张三");

  await openCaseTab(app, "李四_HT2023002", "李四");
  await app.waitForElement(`${ELEMENT_CHAT} .ea-chat-wrap[data-ready="true"]`);
  const shown = await app.waitFor(
    async () => {
      const texts = await bubbles(ELEMENT_CHAT);
      return texts.length === 2 ? texts : null;
    },
    { what: "李四's conversation with the reply" },
  );
  assert.deepEqual(shown, [saved[0].content, saved[1].content]);
  assert.notEqual(await buttonNamed(app, "应用此操作", ELEMENT_CHAT), null, "the reply keeps its pending buttons");
});

test("the filing panel shows a failed login run in its own result line, not only in the console", async () => {
  await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
  await app.waitForElement('[data-testid="batch-view"]');
  await waitBatchViewSettled(app);
  const box = await app.find('.case-row[data-folder="张三_HT2023001"] .case-row-check');
  await app.click(box);
  await clickButton(app, "立选中（1）", { within: '[data-testid="filing-panel"]' });
  const line = await waitText(
    app,
    '[data-testid="filing-run-result"]',
    (t) => t.startsWith("✗ RPA 批量立案失败："),
    "the failure in the panel",
    { timeout: 30000 },
  );
  assert.equal(line, "✗ RPA 批量立案失败：未配置法院网账号");
  await waitConsoleLine(app, (l) => l === "RPA 批量立案失败：未配置法院网账号", "the failure in the console");
  assert.equal(await textOf(app, '[data-testid="filing-running-badge"]'), null);
  await app.click(box);
});

test("案件材料: two scans of one type with 替换委托书 ticked are refused before anything is written", async () => {
  const pid = pidOf("王五");
  const scans = path.join(scratch, "scans");
  mkdirSync(scans, { recursive: true });
  const made = ["委托书扫描1.pdf", "委托书扫描2.pdf"].map((name) => {
    const file = path.join(scans, name);
    execFileSync(
      "/usr/bin/python3",
      [
        "-c",
        'import sys; from atoms._base import pdf_files; pdf_files.write_pdf(sys.argv[1], "授权委托书", ["王五"])',
        file,
      ],
      { env: { ...process.env, PYTHONPATH: path.join(ROOT, "resources") } },
    );
    return file;
  });
  const folder = path.join(output, "files", pid);
  const before = readdirSync(folder).sort();
  const index = readFileSync(path.join(folder, "index.json"));

  await openCaseTab(app, "王五_HT2023003", "王五");
  await showView("案件材料", "material-adjust");
  await app.waitForElement(`${within("material-adjust")} tr.ea-row`);
  await viewStill(app, within("material-adjust"));
  await app.portal.choose(() => clickButton(app, "添加材料…", { within: within("material-adjust") }), made);
  const bar = '[data-testid="material-addbar"]';
  await waitText(app, bar, (t) => t.startsWith("放入 2 个文件："), "the add bar");
  await app.execute(
    `const select = document.querySelector(arguments[0] + ' select[aria-label="文书类型"]');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '授权委托书');
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    [bar],
  );
  const replace = await app.waitFor(
    async () =>
      await app.execute(
        `return [...document.querySelectorAll(arguments[0] + ' label')].find((l) => l.textContent === '替换委托书（原件留档）')?.querySelector('input') || null;`,
        [bar],
      ),
    { what: "the replace box" },
  );
  await app.click(Object.values(replace)[0]);
  await clickButton(app, "放入案件", { within: bar });
  const status = await waitText(
    app,
    '[data-testid="material-add-status"]',
    (t) => t.startsWith("放入案件失败"),
    "the refusal",
  );
  // The two in the order the chooser gave them.
  const named =
    /^放入案件失败: (委托书扫描[12]\.pdf)、(委托书扫描[12]\.pdf) 都会放为「委托书\.pdf」，一次只能放入其中一个$/.exec(
      status,
    );
  assert.ok(named && named[1] !== named[2], status);
  await settle(app);
  assert.equal(await textOf(app, bar + " > span"), "放入 2 个文件：", "the files stay chosen");
  assert.deepEqual(readdirSync(folder).sort(), before, "nothing was written into the case");
  assert.equal(readFileSync(path.join(folder, "index.json")).equals(index), true, "its index unchanged");
  // Every row says what its double click does.
  const rows = await app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' tr.ea-row')].map((r) => r.title);`,
    [within("material-adjust")],
  );
  assert.ok(rows.length > 0 && rows.every((t) => t === "双击打开文件"), JSON.stringify(rows));
});

test("证据目录: with the list scrolled to its end, the bulk bar stays above the sticky header and takes clicks", async () => {
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showView("证据目录", "evidence-adjust");
  const list = within("evidence-preview");
  await app.waitForElement(`${list} tr.ea-row`);
  await viewStill(app, within("evidence-adjust"));
  // A box lower than its rows, as a long catalogue makes it at any window size.
  await app.execute(`document.querySelector(arguments[0]).style.maxHeight = '130px';`, [list]);
  const boxes = await app.findAll(`${list} tr.ea-row input[type="checkbox"]`);
  await app.click(boxes[0]);
  await waitText(app, `${list} .doc-adjust-bulk`, (t) => t.startsWith("已选 1 项"), "the bulk bar");
  const hit = await app.execute(
    `const box = document.querySelector(arguments[0]);
     box.scrollTop = box.scrollHeight;
     const button = [...box.querySelectorAll('.doc-adjust-bulk button')].find((b) => b.textContent === '排除所选');
     const head = box.querySelector('thead th').getBoundingClientRect();
     const r = button.getBoundingClientRect();
     const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
     return { scrolled: box.scrollTop > 0, onTop: top === button, below: head.top >= r.bottom - 1 };`,
    [list],
  );
  assert.deepEqual(hit, { scrolled: true, onTop: true, below: true });
  await clickButton(app, "排除所选", { within: list });
  await app.waitFor(() => buttonNamed(app, "应用此操作", within("evidence-adjust")), {
    what: "the exclusion pending in the chat",
  });
  await clickButton(app, "取消", { within: `${within("evidence-adjust")} .ea-confirm` });
});

test("during a whole-batch run 放入案件 and the organiser's 确认执行 wait, with the batch controls' reason", async () => {
  // The run holds at its first step while the pause flag exists: it stays under way.
  const flag = path.join(output, ".pipeline.pause");
  writeFileSync(flag, "");
  try {
    await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
    await waitBatchViewSettled(app);
    await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
    await app.waitFor(() => buttonNamed(app, "停止", '[data-testid="run-controls"]'), { what: "the run under way" });

    await openCaseTab(app, "王五_HT2023003", "王五");
    await showView("案件材料", "material-adjust");
    const scan = path.join(scratch, "补充材料.pdf");
    execFileSync(
      "/usr/bin/python3",
      ["-c", 'import sys; from atoms._base import pdf_files; pdf_files.write_pdf(sys.argv[1], "补充", ["王五"])', scan],
      { env: { ...process.env, PYTHONPATH: path.join(ROOT, "resources") } },
    );
    await app.portal.choose(() => clickButton(app, "添加材料…", { within: within("material-adjust") }), [scan]);
    const putIn = await app.waitFor(() => buttonNamed(app, "放入案件", '[data-testid="material-addbar"]'), {
      what: "the add bar",
    });
    assert.equal(await app.cmd("GET", `/element/${putIn}/enabled`), false);
    assert.equal(await app.cmd("GET", `/element/${putIn}/attribute/title`), "批处理运行中禁用防写冲突");
    await clickButton(app, "取消", { within: '[data-testid="material-addbar"]' });

    const chat = '[data-testid="organise-chat"]';
    await clickButton(app, "💬 对话整理");
    await app.waitForElement(chat);
    await app.type(await app.find(`${chat} textarea`), "把全部案件的诉状复制到「诉状」文件夹，命名为 姓名");
    await clickButton(app, "发送", { within: chat });
    const confirm = await app.waitFor(() => buttonNamed(app, /^确认执行/, chat), { what: "the plan to confirm" });
    assert.equal(await app.cmd("GET", `/element/${confirm}/enabled`), false);
    assert.equal(await app.cmd("GET", `/element/${confirm}/attribute/title`), "批处理运行中禁用防写冲突");
    await clickButton(app, "取消", { within: `${chat} .organise-confirm` });
    await clickButton(app, "×", { within: chat });

    // Stopped while it still holds at the pause flag, so it cannot end on its own first.
    await app.click(await app.find(`.tab-item[title="${BATCH}"]`));
    await clickButton(app, "停止", { within: '[data-testid="run-controls"]' });
    await waitConsoleLine(app, (l) => l === "批量处理已停止", "the stopped run", { timeout: 30000 });
  } finally {
    rmSync(flag, { force: true });
  }
});
