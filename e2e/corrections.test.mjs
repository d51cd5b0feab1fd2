// Correcting a case's tables in the real window, on the sample batch after its
// steps ran: the 案件信息 view with the parties editor, a change asked for in
// plain language and applied as a rule, a corrected part changing its total
// in the table and in the exported tables, the chat memory of two cases kept
// apart while their tabs are switched, the rules exported and imported
// through the native dialogs, and the tables of two ticked cases.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  buttonNamed,
  clickButton,
  invokeOk,
  openCaseTab,
  openSampleBatch,
  reloadPage,
  settle,
  textOf,
  viewStill,
  waitText,
} from "./lib/page.mjs";
import { runSampleSteps, startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-corrections-"));
const dataDir = path.join(scratch, "data");
const output = path.join(dataDir, "output", BATCH);
let app;
let cases;

const pidOf = (name) => cases.find((c) => c.name === name).party_id;
const memoryFile = (pid) => path.join(output, "files", pid, "对话记忆-element.json");
const panel = (domain) => `[data-testid="table-adjust-${domain}"]`;

async function showCaseTables() {
  await clickButton(app, "案件信息", { within: ".case-view-nav" });
  await app.waitForElement('[data-testid="case-tables"]');
  await app.waitFor(
    () =>
      app.execute(
        `return document.querySelectorAll('[data-testid="case-tables"] .ea-chat-wrap[data-ready="true"]').length === 3 &&
           !!document.querySelector('[data-testid="parties-editor"] [data-section="被告"]');`,
      ),
    { what: "the case tables loaded" },
  );
  await viewStill(app, '[data-testid="case-tables"]');
}

// A click on a button of a panel once the view stands still; no wait after
// it, since it may open a native dialog or the confirm box.
async function press(domain, label) {
  await viewStill(app, '[data-testid="case-tables"]');
  const button = await app.waitFor(() => buttonNamed(app, label, panel(domain)), { what: `the button ${label}` });
  // Into the middle of the view first: scrolled only just into it, a button
  // can sit under the console drawer's head.
  await app.execute("arguments[0].scrollIntoView({ block: 'center' });", [
    { "element-6066-11e4-a52e-4f735466cecf": button },
  ]);
  await app.click(button);
}

const tabNamed = (title) =>
  app.waitFor(
    async () => {
      const found = await app.execute(
        `return [...document.querySelectorAll('.tab-item')].find((t) => t.querySelector('.tab-item-title')?.textContent === arguments[0]) || null;`,
        [title],
      );
      return found ? Object.values(found)[0] : null;
    },
    { what: `the tab ${title}` },
  );

async function closeActiveTab() {
  await app.click(await app.find(".tab-item.active .tab-item-close"));
  await settle(app);
}

const bubbles = (domain) =>
  app.execute(
    `return [...document.querySelectorAll(arguments[0] + ' .ea-msg .ea-msg-content')].map((m) => m.textContent);`,
    [panel(domain)],
  );

async function sendChat(domain, text) {
  const before = (await bubbles(domain)).length;
  await viewStill(app, '[data-testid="case-tables"]');
  await app.type(await app.find(`${panel(domain)} .chat-input`), text);
  await clickButton(app, "发送", { within: panel(domain) });
  // The request, then the reply (or a failure).
  await app.waitFor(async () => (await bubbles(domain)).length >= before + 2, { what: `the reply to ${text}` });
}

const gridRows = (domain) =>
  app.execute(
    `const table = document.querySelector(arguments[0] + ' table');
     if (!table) return null;
     const heads = [...table.querySelectorAll('th')].map((h) => h.textContent);
     return [...table.querySelectorAll('tbody tr')].map((tr) =>
       Object.fromEntries([...tr.querySelectorAll('td')].map((td, i) => [heads[i], td.textContent])));`,
    [panel(domain)],
  );

before(async () => {
  app = await startSignedIn({ dataDir });
  cases = await runSampleSteps(app);
  await openSampleBatch(app);
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("案件信息 shows the parties editor first, and a saved phone stays after the tab is reopened", async () => {
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  const headings = await app.execute(
    `return [...document.querySelectorAll('.case-tables-section > h3')].map((h) => h.textContent);`,
  );
  assert.deepEqual(headings, ["基本信息", "要素信息", "诉讼案件"]);
  await app.waitForElement(`${panel("basic")} [data-testid="parties-editor"] [data-section="被告"]`);
  assert.equal(await app.execute(`return document.querySelector(arguments[0] + ' table');`, [panel("basic")]), null);
  const element = await app.waitFor(() => gridRows("element"), { what: "the 要素信息 grid" });
  assert.deepEqual(
    element.map((r) => r["案件识别码"]),
    [pidOf("张三")],
  );
  assert.equal((await gridRows("case")).length, 1);

  const phone = `${panel("basic")} [data-section="被告"] [data-testid="party-card"] input[placeholder="电话"]`;
  await app.type(await app.find(phone), "13811112222");
  await viewStill(app, '[data-testid="case-tables"]');
  await clickButton(app, "保存当事人", { within: panel("basic") });
  await waitText(app, `${panel("basic")} .parties-message`, (t) => t.length > 0, "the save note");

  await closeActiveTab();
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  await app.waitFor(
    () => app.execute(`return document.querySelector(arguments[0])?.value === '13811112222';`, [phone]),
    { what: "the saved phone in the reopened editor" },
  );
});

test("a change asked for in the 要素信息 chat is applied as a rule and shows in the table", async () => {
  const pid = pidOf("张三");
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  await sendChat("element", `把 ${pid} 的逾期本金改成 12345.67`);
  const old = (await gridRows("element"))[0]["逾期本金"];
  const op = await waitText(app, `${panel("element")} .ea-op`, (t) => t.length > 0, "the proposed operation");
  assert.equal(op, `${pid} 逾期本金: ${old} → 12345.67`);

  await viewStill(app, '[data-testid="case-tables"]');
  await clickButton(app, "应用此操作", { within: panel("element") });
  await app.waitFor(
    async () => (await bubbles("element")).some((b) => b.startsWith("已应用 1 项改值。要素信息影响立案匹配")),
    { what: "the apply note" },
  );
  await waitText(app, `${panel("element")} .ea-rule-text`, (t) => t.startsWith("["), "the rule line");
  assert.match(await textOf(app, `${panel("element")} .ea-rule-text`), new RegExp(`^\\[\\d+\\] ${pid} 逾期本金: `));
  await app.waitFor(async () => (await gridRows("element"))?.[0]?.["逾期本金"] === "12345.67", {
    what: "the new value in the reloaded table",
  });

  await closeActiveTab();
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  await app.waitFor(async () => (await bubbles("element")).includes(`把 ${pid} 的逾期本金改成 12345.67`), {
    what: "the conversation back",
  });
});

test("a 逾期本金 corrected in the 要素信息 chat changes 诉讼标的额 in the table and in the tables export", async () => {
  const pid = pidOf("张三");
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
  // The page reads the tables afresh: rules cleared behind its back are gone.
  await reloadPage(app);
  await openSampleBatch(app);
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  await app.waitFor(async () => (await gridRows("element"))?.[0]?.["诉讼标的额"] === "35010.55", {
    what: "the total of the ledger, 32150.4 + 2860.15",
  });
  await sendChat("element", `把 ${pid} 的逾期本金改成 30000`);
  await viewStill(app, '[data-testid="case-tables"]');
  await clickButton(app, "应用此操作", { within: panel("element") });
  await app.waitFor(
    async () => {
      const row = (await gridRows("element"))?.[0];
      return row?.["逾期本金"] === "30000" && row["诉讼标的额"] === "32860.15";
    },
    { what: "the corrected principal and its total in the reloaded table" },
  );

  // The tables exported from the batch bar, into a folder chosen in the dialog.
  const dir = path.join(scratch, "三表");
  mkdirSync(dir, { recursive: true });
  await app.click(await app.find('.batch-bar button[title="导出批次产物（打包 zip / 三表另存为）"]'));
  await waitText(app, '[data-testid="export-dialog"] h3', (t) => t === `导出批次「${BATCH}」`, "the export dialog");
  const exportButton = await app.waitFor(() => buttonNamed(app, "选择目录并导出…", '[data-testid="export-dialog"]'), {
    what: "the export button",
  });
  await app.portal.choose(() => app.click(exportButton), dir);
  await waitText(app, ".export-status-ok", (t) => t.startsWith("✓ 已复制") && t.includes(dir), "the tables copied");
  const sheet = execFileSync("unzip", ["-p", path.join(dir, "要素信息.xlsx"), "xl/worksheets/sheet1.xml"], {
    encoding: "utf8",
  });
  const row = sheet.split("<row ").find((r) => r.includes(`>${pid}<`));
  assert.ok(row, sheet);
  assert.match(row, />30000</);
  assert.match(row, />32860\.15</);
  await clickButton(app, "×", { within: '[data-testid="export-dialog"]' });
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
});

test("switching fast between two cases' tabs keeps each chat memory to its own case", async () => {
  const [zhang, li] = [pidOf("张三"), pidOf("李四")];
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  await sendChat("element", `把 ${zhang} 的合同编号改成 HT-Z`);
  await openCaseTab(app, "李四_HT2023002", "李四");
  await showCaseTables();
  await sendChat("element", `把 ${li} 的合同编号改成 HT-L`);
  for (let i = 0; i < 6; i++) {
    await app.click(await tabNamed(i % 2 === 0 ? "张三" : "李四"));
  }
  await settle(app);
  const holds = (pid, text) => {
    try {
      return JSON.stringify(JSON.parse(readFileSync(memoryFile(pid), "utf8")).messages).includes(text);
    } catch {
      return false;
    }
  };
  await app.waitFor(() => holds(zhang, "HT-Z") && holds(li, "HT-L"), { what: "both conversations saved" });
  for (const [pid, other] of [
    [zhang, li],
    [li, zhang],
  ]) {
    const stored = JSON.parse(readFileSync(memoryFile(pid), "utf8"));
    assert.equal(stored.party_id, pid);
    const text = JSON.stringify(stored.messages);
    assert.ok(!text.includes(other), `${pid}'s file holds nothing of ${other}`);
    assert.ok(!text.includes(other === li ? "HT-L" : "HT-Z"), `${pid}'s file holds no message of ${other}`);
  }
});

test("the rules go out through the save dialog, are cleared, and come back through the open dialog", async () => {
  const pid = pidOf("王五");
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
  const op = { type: "改值", party_id: pid, column: "逾期利息", old: null, value: "88.00" };
  await invokeOk(app, "apply_adjust", { domain: "element", batch: BATCH, operations: JSON.stringify([op]) });
  await openCaseTab(app, "王五_HT2023003", "王五");
  await clickButton(app, "流水线", { within: ".case-view-nav" });
  await showCaseTables();
  const oneRule = `批次「${BATCH}」调整规则（1 条）`;
  await waitText(app, `${panel("element")} .ea-rules-title`, (t) => t === oneRule, "the seeded rule");
  const file = path.join(scratch, "rules.yaml");
  const last = async () => (await bubbles("element")).at(-1) ?? "";

  const saved = await app.portal.choose(() => press("element", "导出"), file);
  assert.equal(saved.method, "SaveFile");
  assert.equal(saved.options.current_name, `${BATCH}-element-规则.yaml`);
  assert.deepEqual(saved.options.filters, [
    [
      "YAML",
      [
        [0, "*.yaml"],
        [0, "*.yml"],
      ],
    ],
  ]);
  await app.waitFor(async () => (await last()) === `已导出 1 条规则到 ${file}`, { what: "the export" });
  assert.match(readFileSync(file, "utf8"), /逾期利息/);

  await press("element", "全部清空");
  await app.waitFor(() => app.alertText(), { what: "the confirm box" });
  assert.equal(await app.alertText(), `清空批次「${BATCH}」的全部 1 条调整规则？`);
  await app.acceptAlert();
  await waitText(app, `${panel("element")} .ea-rules-empty`, (t) => t === "暂无调整规则", "no rules");
  assert.equal(await buttonNamed(app, "全部清空", panel("element")), null);

  const opened = await app.portal.choose(() => press("element", "导入"), file);
  assert.equal(opened.method, "OpenFile");
  assert.equal(opened.options.directory ?? false, false);
  assert.equal(opened.options.multiple ?? false, false);
  await app.waitFor(() => app.alertText(), { what: "the mode question" });
  assert.equal(
    await app.alertText(),
    "「确定」= 替换模式（清空现有规则后导入）\n「取消」= 合并模式（与现有规则按键合并）",
  );
  await app.acceptAlert();
  await app.waitFor(async () => (await last()) === "已导入 1 条规则（替换模式），当前共 1 条", { what: "the import" });
  await waitText(app, `${panel("element")} .ea-rules-title`, (t) => t === oneRule, "the count back");
});

test("the import question: 确定 replaces the rules, 取消 merges them", async () => {
  const op = (name, column, value) => ({ type: "改值", party_id: pidOf(name), column, old: null, value });
  const rulesOf = (...ops) =>
    invokeOk(app, "apply_adjust", { domain: "element", batch: BATCH, operations: JSON.stringify(ops) });
  // A file of one rule, and a different rule in the batch.
  const file = path.join(scratch, "one-rule.yaml");
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
  await rulesOf(op("李四", "逾期本金", "5.00"));
  await invokeOk(app, "export_adjust_rules", { domain: "element", batch: BATCH, path: file });
  await invokeOk(app, "clear_adjust_rules", { domain: "element", batch: BATCH });
  await rulesOf(op("王五", "逾期利息", "88.00"));

  await openCaseTab(app, "王五_HT2023003", "王五");
  await clickButton(app, "流水线", { within: ".case-view-nav" });
  await showCaseTables();
  const heading = (n) => `批次「${BATCH}」调整规则（${n} 条）`;
  await waitText(app, `${panel("element")} .ea-rules-title`, (t) => t === heading(1), "the one rule of the batch");
  const last = async () => (await bubbles("element")).at(-1) ?? "";
  const answers = [
    { answer: () => app.dismissAlert(), line: "已导入 1 条规则（合并模式），当前共 2 条", rules: 2 },
    { answer: () => app.acceptAlert(), line: "已导入 1 条规则（替换模式），当前共 1 条", rules: 1 },
  ];
  for (const { answer, line, rules } of answers) {
    await app.portal.choose(() => press("element", "导入"), file);
    await app.waitFor(() => app.alertText(), { what: "the mode question" });
    assert.equal(
      await app.alertText(),
      "「确定」= 替换模式（清空现有规则后导入）\n「取消」= 合并模式（与现有规则按键合并）",
    );
    await answer();
    await app.waitFor(async () => (await last()) === line, { what: line });
    await waitText(app, `${panel("element")} .ea-rules-title`, (t) => t === heading(rules), `${rules} rules shown`);
  }
  const kept = await invokeOk(app, "list_adjust_rules", { domain: "element", batch: BATCH });
  assert.deepEqual(
    kept.rules.map((r) => [r.party_id, r.column, r.value]),
    [[pidOf("李四"), "逾期本金", "5.00"]],
    "the replace left only the imported rule",
  );
});

test("with two cases ticked, the tables show both under the filter note and 基本信息 keeps the editor", async () => {
  await openCaseTab(app, "张三_HT2023001", "张三");
  await showCaseTables();
  for (const folder of ["张三_HT2023001", "李四_HT2023002"]) {
    await app.click(await app.find(`.case-row[data-folder="${folder}"] .case-row-check`));
  }
  await settle(app);
  for (const domain of ["element", "case"]) {
    await waitText(
      app,
      `${panel(domain)} .table-adjust-filter`,
      (t) => t === "已按勾选过滤：仅显示 2 个案件",
      "the note",
    );
    const ids = (await gridRows(domain)).map((r) => r["案件识别码"]).sort();
    assert.deepEqual(ids, [pidOf("张三"), pidOf("李四")].sort(), domain);
  }
  await app.waitForElement(`${panel("basic")} [data-testid="parties-editor"]`);
  assert.match(await textOf(app, `${panel("basic")} [data-testid="parties-editor"]`), new RegExp(pidOf("张三")));
  for (const folder of ["张三_HT2023001", "李四_HT2023002"]) {
    await app.click(await app.find(`.case-row[data-folder="${folder}"] .case-row-check`));
  }
});
