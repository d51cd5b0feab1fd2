// A ledger as a spreadsheet program saves it, its loan dates real date cells,
// its amounts numbers in a currency format and its rates percent cells, made
// into a batch through the batch form in the real window and run from the
// batch view: every complaint names the loan date as the sheet shows it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  buttonNamed,
  clickButton,
  invokeOk,
  overviewCardButton,
  settle,
  textOf,
  waitConsoleLine,
  waitText,
} from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const SAMPLE = path.join(ROOT, "resources", "sample");
const BATCH = "日期台账批次";
const scratch = mkdtempSync(path.join(os.tmpdir(), "wrenby-ledger-"));
const dataDir = path.join(scratch, "data");
const ledger = path.join(scratch, "台账.xlsx");
const casesDir = path.join(scratch, "案件");
const FORM = '[data-testid="batch-form"]';
let app;

// The sample's debtors with loan dates of their own, as day numbers of the
// 1900 date system (44742 is 2022-06-30; 43890 is the leap day of 2020).
const CASES = [
  {
    folder: "张三_HT2023001",
    id: "HT2023001",
    name: "张三",
    day: 44742,
    date: "2022-06-30",
    rate: 0.154,
    shown: "15.4%",
  },
  {
    folder: "李四_HT2023002",
    id: "HT2023002",
    name: "李四",
    day: 44566,
    date: "2022-01-05",
    rate: 0.18,
    shown: "18.0%",
  },
  {
    folder: "王五_HT2023003",
    id: "HT2023003",
    name: "王五",
    day: 43890,
    date: "2020-02-29",
    rate: 0.2,
    shown: "20.0%",
  },
  {
    folder: "补充/赵六_HT2023004",
    id: "HT2023004",
    name: "赵六",
    day: 43830,
    date: "2019-12-31",
    rate: 0.12,
    shown: "12.0%",
  },
];

// The parts of the workbook: text in shared strings, a styles part with a
// built-in date format (14), a currency format and a percent format.
function workbookParts() {
  const main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const head = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>';
  const strings = [];
  const text = (ref, value) => {
    strings.push(value);
    return `<c r="${ref}" t="s"><v>${strings.length - 1}</v></c>`;
  };
  const number = (ref, value, style) => `<c r="${ref}"${style ? ` s="${style}"` : ""}><v>${value}</v></c>`;
  const headers = [
    "案件ID",
    "姓名",
    "借款合同编号",
    "借款日期",
    "借款金额",
    "逾期本金",
    "逾期利息",
    "合同年利率",
    "放款机构",
  ];
  const rows = [`<row r="1">${headers.map((h, i) => text(`${"ABCDEFGHI"[i]}1`, h)).join("")}</row>`];
  CASES.forEach((c, i) => {
    const r = i + 2;
    rows.push(
      `<row r="${r}">` +
        text(`A${r}`, c.id) +
        text(`B${r}`, c.name) +
        text(`C${r}`, `JK-${c.id}`) +
        number(`D${r}`, c.day, 1) +
        number(`E${r}`, 50000, 2) +
        number(`F${r}`, "32150.400000000001", 2) +
        number(`G${r}`, 2860.15, 2) +
        number(`H${r}`, c.rate, 3) +
        text(`I${r}`, "示例消费金融有限公司") +
        "</row>",
    );
  });
  const rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const type = "application/vnd.openxmlformats-officedocument.spreadsheetml";
  return [
    [
      "[Content_Types].xml",
      `${head}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        `<Override PartName="/xl/workbook.xml" ContentType="${type}.sheet.main+xml"/>` +
        `<Override PartName="/xl/worksheets/sheet1.xml" ContentType="${type}.worksheet+xml"/>` +
        `<Override PartName="/xl/styles.xml" ContentType="${type}.styles+xml"/>` +
        `<Override PartName="/xl/sharedStrings.xml" ContentType="${type}.sharedStrings+xml"/></Types>`,
    ],
    [
      "_rels/.rels",
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
        `<Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    ],
    [
      "xl/workbook.xml",
      `${head}<workbook xmlns="${main}" xmlns:r="${rel}"><workbookPr defaultThemeVersion="124226"/>` +
        '<sheets><sheet name="台账" sheetId="1" r:id="rId1"/></sheets></workbook>',
    ],
    [
      "xl/_rels/workbook.xml.rels",
      `${head}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
        `<Relationship Id="rId1" Type="${rel}/worksheet" Target="worksheets/sheet1.xml"/>` +
        `<Relationship Id="rId2" Type="${rel}/styles" Target="styles.xml"/>` +
        `<Relationship Id="rId3" Type="${rel}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    ],
    [
      "xl/worksheets/sheet1.xml",
      `${head}<worksheet xmlns="${main}"><sheetData>${rows.join("")}</sheetData></worksheet>`,
    ],
    [
      "xl/styles.xml",
      `${head}<styleSheet xmlns="${main}"><numFmts count="2">` +
        '<numFmt numFmtId="176" formatCode="&quot;¥&quot;#,##0.00"/><numFmt numFmtId="177" formatCode="0.0%"/></numFmts>' +
        '<fonts count="1"><font><sz val="11"/><name val="等线"/></font></fonts>' +
        '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>' +
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>' +
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="4">' +
        '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
        '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
        '<xf numFmtId="176" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
        '<xf numFmtId="177" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
        "</cellXfs></styleSheet>",
    ],
    [
      "xl/sharedStrings.xml",
      `${head}<sst xmlns="${main}" count="${strings.length}" uniqueCount="${strings.length}">` +
        strings.map((t) => `<si><t>${t}</t></si>`).join("") +
        "</sst>",
    ],
  ];
}

// Zipped by Debian's interpreter, as the stand-in's own tests make files.
function writeWorkbook(file, parts) {
  execFileSync(
    "/usr/bin/python3",
    [
      "-c",
      'import json, sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:\n  for n, t in json.load(sys.stdin): z.writestr(n, t)',
      file,
    ],
    { input: JSON.stringify(parts) },
  );
}

const complaintText = (pid) =>
  execFileSync(
    "unzip",
    ["-p", path.join(dataDir, "output", BATCH, "民事起诉状", `民事起诉状-${pid}.docx`), "word/document.xml"],
    {
      encoding: "utf8",
    },
  );

before(async () => {
  cpSync(path.join(SAMPLE, "cases"), casesDir, { recursive: true });
  writeWorkbook(ledger, workbookParts());
  app = await startSignedIn({ dataDir });
});

after(async () => {
  await app?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test("a ledger whose loan dates are date cells gives complaints with those dates", async () => {
  // ---- the batch, from the batch bar through the file dialogs
  await app.click(await app.find('.batch-bar [title="人工新建批次"]'));
  await app.waitForElement(FORM);
  await app.type(await app.find(`${FORM} input[aria-label="批次名称"]`), BATCH);
  const press = (label) => async () =>
    app.click(await app.waitFor(() => buttonNamed(app, label, FORM), { what: label }));
  await app.portal.choose(press("选台账 xlsx"), ledger);
  await app.waitFor(() => buttonNamed(app, "台账 ✓", FORM), { what: "the ledger chosen" });
  await app.portal.choose(press("选案件目录"), casesDir);
  await app.waitFor(() => buttonNamed(app, "案件目录 ✓", FORM), { what: "the cases folder chosen" });
  await clickButton(app, "创建并切换", { within: FORM });
  await app.waitFor(async () => (await app.findAll(FORM)).length === 0, { what: "the form to close" });
  await waitText(app, ".case-list-title", (t) => t === "案件（4）", "the four cases of the new batch");

  // ---- run it from its batch view
  await app.click(await app.find(".sidebar-nav-item"));
  await app.click(await overviewCardButton(app, BATCH, "打开"));
  await app.waitForElement('[data-testid="batch-view"] [data-testid="progress-matrix"]');
  await clickButton(app, "一键跑全部", { within: '[data-testid="run-controls"]' });
  await waitConsoleLine(app, (l) => l === "批量处理完成", "the run to end", { timeout: 120000 });

  // ---- the complaint of 张三 in its view, and every complaint on disk
  const cases = (await invokeOk(app, "inspect_dashboard", { output: path.join(dataDir, "output", BATCH) })).cases;
  const zhang = CASES[0];
  await app.click(await app.find(`.case-row[data-folder="${zhang.folder}"] .case-row-label`));
  await waitText(app, ".tab-item.active .tab-item-title", (t) => t === zhang.name, "the case tab");
  await app.waitForElement('[data-testid="case-workspace"]');
  await clickButton(app, "起诉状", { within: ".case-view-nav" });
  const shown = await waitText(
    app,
    '[data-testid="complaint-preview"]',
    (t) => t.includes("原被告签订编号为"),
    "the complaint",
  );
  assert.ok(shown.includes(`${zhang.date}，原被告签订编号为JK-${zhang.id}的借款合同`), shown);
  assert.ok(shown.includes(`发放借款50,000.00元，年利率${zhang.shown}`), shown);
  assert.ok(shown.includes("偿还借款本金32,150.40元"), shown);
  await settle(app);
  for (const c of CASES) {
    const pid = cases.find((row) => row.folder === c.folder).party_id;
    const xml = complaintText(pid);
    assert.ok(xml.includes(`${c.date}，原被告签订编号为JK-${c.id}的借款合同`), `${c.name}: ${xml}`);
    assert.ok(xml.includes(`年利率${c.shown}`), `${c.name}: ${xml}`);
    assert.equal(xml.includes(String(c.day)), false, `${c.name}: no day number`);
  }
  assert.equal(await textOf(app, FORM), null);
});
