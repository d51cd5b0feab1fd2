import { describe, expect, it } from "vitest";
import {
  applyMessages,
  clearConfirmText,
  exportFileName,
  historyJson,
  importMessages,
  mainApplyLabel,
  newAdjustMsgId,
  onePath,
  rulesHeading,
  savedJson,
} from "./chatRules";
import type { AdjustChatMessage, ApplyAdjustResult } from "./types";

const msg = (i: number): AdjustChatMessage => ({
  id: "m" + i,
  role: i % 2 ? "assistant" : "user",
  content: "c" + i,
  timestamp: i,
  operations: [{ type: "改值" }],
});

const result = (extra: Partial<ApplyAdjustResult>): ApplyAdjustResult => ({
  applied: 1,
  total_rules: 1,
  warnings: [],
  split_batch_report: null,
  ...extra,
});

describe("message ids", () => {
  it("are td-, the time and a counter that only grows", () => {
    const a = newAdjustMsgId(1700000000000);
    const b = newAdjustMsgId(1700000000000);
    const [, time, seqA] = a.split("-");
    expect(a).toMatch(/^td-1700000000000-\d+$/);
    expect(time).toBe("1700000000000");
    expect(Number(b.split("-")[2])).toBe(Number(seqA) + 1);
  });
});

describe("history and saves", () => {
  it.each([
    [0, "[]"],
    [1, JSON.stringify([{ role: "user", content: "c0" }])],
    [6, JSON.stringify([0, 1, 2, 3, 4, 5].map((i) => ({ role: msg(i).role, content: "c" + i })))],
    [9, JSON.stringify([3, 4, 5, 6, 7, 8].map((i) => ({ role: msg(i).role, content: "c" + i })))],
  ])("with %i messages before, the history is %s", (n, json) => {
    expect(historyJson(Array.from({ length: n }, (_, i) => msg(i)))).toBe(json);
  });

  it("a save holds the last 20 messages whole", () => {
    const saved = JSON.parse(savedJson(Array.from({ length: 25 }, (_, i) => msg(i)))) as AdjustChatMessage[];
    expect(saved.map((m) => m.id)).toEqual(Array.from({ length: 20 }, (_, i) => "m" + (i + 5)));
    expect(saved[0]).toEqual(msg(5));
  });
});

describe("texts of the buttons and the rules panel", () => {
  it.each([
    [[{ type: "改值" }], false, "应用此操作"],
    [[{ type: "改值" }, { type: "拆分抽页" }], false, "应用（仅当前案件）"],
    [[{ type: "拆分合并" }], false, "应用（仅当前案件）"],
    [[{ type: "拆分合并" }], true, "应用中…"],
  ])("%j, applying %s: %s", (ops, applying, label) => {
    expect(mainApplyLabel(ops, applying)).toBe(label);
  });

  it.each([
    ["全局", 3, "全局调整规则（3 条）", "清空全局的全部 3 条调整规则？"],
    ["示例批次", 0, "批次「示例批次」调整规则（0 条）", "清空批次「示例批次」的全部 0 条调整规则？"],
  ])("batch %s with %i rules", (batch, count, heading, confirm) => {
    expect(rulesHeading(batch, count)).toBe(heading);
    expect(clearConfirmText(batch, count)).toBe(confirm);
  });

  it("proposes the export file by batch and domain", () => {
    expect(exportFileName("示例批次", "element")).toBe("示例批次-element-规则.yaml");
  });

  it.each([
    ["/a.yaml", "/a.yaml"],
    [["/a.yaml"], "/a.yaml"],
    [["/a.yaml", "/b.yaml"], null],
    [[], null],
    [null, null],
    ["", null],
  ])("an open answer %j is the path %j", (answer, path) => {
    expect(onePath(answer)).toBe(path);
  });
});

describe("messages of an apply and an import", () => {
  it.each([
    ["note only", result({}), ["N"]],
    [
      "a batch split without errors: one line",
      result({ split_batch_report: { executed: ["a", "b"], skipped: ["c"], errors: [] } }),
      ["N", "批量拆分：成功 2 案件，跳过 1 案件"],
    ],
    [
      "a batch split with errors and warnings",
      result({
        warnings: ["w1", "w2"],
        split_batch_report: {
          executed: [],
          skipped: [],
          errors: [
            { party_id: "P1", err: "e1" },
            { party_id: "P2", err: "e2" },
          ],
        },
      }),
      ["N", "批量拆分：成功 0 案件，跳过 0 案件\n明细：P1: e1；P2: e2", "⚠ w1\n⚠ w2"],
    ],
  ])("%s", (_what, r, texts) => {
    expect(applyMessages(r, "N")).toEqual(texts);
  });

  it.each([
    ["replace", [], ["已导入 2 条规则（替换模式），当前共 2 条"]],
    ["merge", ["x"], ["已导入 2 条规则（合并模式），当前共 2 条", "⚠ x"]],
  ] as const)("import in %s mode", (mode, warnings, texts) => {
    expect(importMessages({ imported: 2, total_rules: 2, warnings: [...warnings] }, mode)).toEqual(texts);
  });
});
