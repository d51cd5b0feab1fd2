import { describe, expect, it } from "vitest";
import {
  appendLog,
  BACKFILL_LOG_LIMIT,
  backfillTargetFilename,
  DOC_TYPES,
  editRow,
  fileExtension,
  matchMethodLabel,
  mergeFiles,
  phaseOf,
  resultHeadline,
  unmatchedRow,
  type BackfillRow,
} from "./backfillRules";

const ROW: BackfillRow = {
  file: "/s/起诉状_张三.PDF",
  filename: "起诉状_张三.PDF",
  party_id: "",
  party_name: "",
  doc_type: "民事起诉状",
  action: "add",
  match_method: "vlm",
  confidence: 0.5,
  candidates: [],
  target_filename: "起诉状_张三.PDF",
  证明事项: "",
};
const CASES = [
  { name: "张三", party_id: "P1" },
  { name: "李四", party_id: "P2" },
];

describe("fileExtension and backfillTargetFilename", () => {
  it.each([
    ["a.pdf", ".pdf"],
    ["委托书.PDF", ".PDF"],
    ["a.b.png", ".png"],
    ["无扩展名", ""],
    [".hidden", ".hidden"],
  ])("fileExtension(%s) = %s", (name, ext) => expect(fileExtension(name)).toBe(ext));

  it.each([
    ["add keeps the scan's name", "add", "民事起诉状", "起诉状_张三.PDF", "起诉状_张三.PDF"],
    [
      "replace takes the short name and the upper-case extension",
      "replace",
      "民事起诉状",
      "起诉状_张三.PDF",
      "诉状.PDF",
    ],
    ["replace of a type without a short name", "replace", "借款合同", "scan.jpg", "借款合同.jpg"],
    ["replace with no type keeps the own name", "replace", "", "a.pdf.pdf", "a.pdf.pdf"],
    ["the extension text earlier in the name", "replace", "", "x.pdf-copy.pdf", "x.pdf-copy.pdf"],
    ["no dot stays unchanged", "replace", "", "SKM0001", "SKM0001"],
  ] as const)("%s", (_what, action, doc_type, filename, target) =>
    expect(backfillTargetFilename({ action, doc_type, filename })).toBe(target),
  );
});

describe("editRow", () => {
  it.each([
    [
      "assigning sets manual and the name",
      { party_id: "P2" },
      { party_id: "P2", party_name: "李四", match_method: "manual" },
    ],
    ["an unknown case gets an empty name", { party_id: "P9" }, { party_name: "", match_method: "manual" }],
    ["switching to replace gives the short name", { action: "replace" as const }, { target_filename: "诉状.PDF" }],
    ["a type change of an add row keeps the target", { doc_type: "借款合同" }, { target_filename: "起诉状_张三.PDF" }],
    ["confidence never changes", { confidence: 1 }, { confidence: 0.5 }],
  ])("%s", (_what, change, expected) => expect(editRow(ROW, change, CASES)).toMatchObject(expected));

  it("clearing the assignment keeps the method; back to add gives the own name", () => {
    const assigned = editRow(editRow(ROW, { party_id: "P1" }, CASES), { party_id: "" }, CASES);
    expect(assigned).toMatchObject({ party_id: "", party_name: "", match_method: "manual" });
    const replaced = editRow(ROW, { action: "replace" }, CASES);
    expect(editRow(replaced, { doc_type: "授权委托书" }, CASES).target_filename).toBe("委托书.PDF");
    expect(editRow(replaced, { action: "add" }, CASES).target_filename).toBe("起诉状_张三.PDF");
  });

  it("a typed type that is in DOC_TYPES is a known one", () => {
    const typed = editRow({ ...ROW, doc_type: "自填" }, { doc_type: "身份证" }, CASES);
    expect(DOC_TYPES).toContain(typed.doc_type);
  });
});

describe("unmatched scans, the file list and the labels", () => {
  it.each([
    ["未知", "其他"],
    ["", "其他"],
    ["授权委托书", "授权委托书"],
  ])("an unmatched scan of type %j becomes a row of type %s", (type, expected) => {
    const row = unmatchedRow({ file: "/s/x.png", filename: "x.png", doc_type: type, 证明事项: "", vlm_error: "e" });
    expect(row).toMatchObject({
      doc_type: expected,
      action: "add",
      match_method: "none",
      confidence: 0,
      target_filename: "x.png",
      party_id: "",
    });
  });

  it("merges chosen files without duplicates, earlier first", () => {
    expect(mergeFiles(["/a", "/b"], ["/b", "/c", "/a"])).toEqual(["/a", "/b", "/c"]);
  });

  it.each([
    ["filename", "文件名"],
    ["vlm", "VLM 识别"],
    ["manual", "待人工"],
    ["none", "未匹配"],
    ["other", "other"],
  ])("method %s reads %s", (m, label) => expect(matchMethodLabel(m)).toBe(label));
});

describe("progress lines and the log", () => {
  it.each([
    ['PROGRESS {"stage":"vlm","current":1,"total":2,"label":"a.pdf"}', "VLM 识别 1/2\u3000a.pdf"],
    ['PROGRESS {"stage":"linkage","current":1,"total":1}', "联动收尾 1/1\u3000"],
    ['PROGRESS {"stage":"apply","current":2,"total":3,"label":"b"}', "写入 2/3\u3000b"],
    ['PROGRESS {"stage":"match","current":1,"total":5,"label":"c"}', "匹配 1/5\u3000c"],
    ["PROGRESS {broken", null],
    ["PROGRESS [1]", null],
    ["[run] python", null],
  ])("%s", (line, phase) => expect(phaseOf(line)).toBe(phase));

  it("keeps the last 300 lines", () => {
    const first = appendLog(
      [],
      Array.from({ length: 250 }, (_, i) => `a${i}`),
    );
    const log = appendLog(
      first,
      Array.from({ length: 100 }, (_, i) => `b${i}`),
    );
    expect(log).toHaveLength(BACKFILL_LOG_LIMIT);
    expect(log[0]).toBe("a50");
    expect(log[299]).toBe("b99");
  });
});

describe("resultHeadline", () => {
  const err = [{ file: "/s/x.pdf", error: "目标文件已存在" }];
  it.each([
    ["all written", { ok: true, applied: 2, skipped: 0, errors: [] }, "回填完成 2/2", "ok"],
    [
      "with skipped unassigned rows",
      { ok: true, applied: 1, skipped: 1, errors: [] },
      "回填完成 1/2\u3000跳过 1",
      "ok",
    ],
    [
      "a partial write with ok true is a warning",
      { ok: true, applied: 1, skipped: 1, errors: err },
      "回填部分完成 1/2\u3000跳过 1",
      "warn",
    ],
    ["nothing written", { ok: false, applied: 0, skipped: 2, errors: err }, "回填未执行\u3000跳过 2", "warn"],
    ["ok false without errors", { ok: false, applied: 0, skipped: 0, errors: [] }, "回填未执行", "bad"],
  ])("%s", (_what, result, text, tone) => expect(resultHeadline(result, 2)).toEqual({ text, tone }));
});
