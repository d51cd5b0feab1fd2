import { describe, expect, it } from "vitest";
import type { BatchRecord } from "../app";
import { cardCountLine, cardLastRunLine, overviewSummary, stepChips } from "./overviewRules";
import type { ProgressStats } from "./types";

const stats = (case_count: number, steps: ProgressStats["steps"] = {}, last_run: ProgressStats["last_run"] = null) => ({
  case_count,
  steps,
  last_run,
});

describe("overviewSummary", () => {
  it.each<[string, BatchRecord[], [string, ProgressStats][], string]>([
    [
      "counts broken batches as batches only",
      [
        { name: "A", pending: 2 },
        { name: "B", pending: 0 },
        { name: "坏", pending: 5, error: "yaml 无法解析" },
      ],
      [
        ["A", stats(4)],
        ["B", stats(3)],
        ["坏", stats(100)],
      ],
      "3 个批次 · 7 个已合帙案件 · 2 项待确认",
    ],
    [
      "counts a batch without statistics as 0 cases",
      [{ name: "A" }, { name: "B" }],
      [["B", stats(2)]],
      "2 个批次 · 2 个已合帙案件",
    ],
    ["has no confirmation part without pending items", [{ name: "A", pending: 0 }], [], "1 个批次 · 0 个已合帙案件"],
    [
      "reads nothing but numbers",
      [{ name: "A", pending: "3" as unknown as number }],
      [["A", { case_count: "x" as unknown as number }]],
      "1 个批次 · 0 个已合帙案件",
    ],
  ])("%s", (_what, batches, entries, line) => {
    expect(overviewSummary(batches, new Map(entries))).toBe(line);
  });
});

describe("cardCountLine", () => {
  it.each<[BatchRecord, ProgressStats | undefined, string]>([
    [{ name: "A" }, stats(4), "4 个案件"],
    [{ name: "A" }, undefined, "统计中…"],
    [{ name: "A", pending: 3 }, stats(0), "0 个案件\u3000⚠ 3 待确认"],
    [{ name: "A", pending: 1 }, undefined, "统计中…\u3000⚠ 1 待确认"],
  ])("%j with %j reads %s", (record, s, line) => expect(cardCountLine(record, s)).toBe(line));
});

describe("stepChips", () => {
  it("labels each step in order and marks full and partial steps", () => {
    const chips = stepChips(stats(7, { extract: 7, ocr: 3, jurisdiction: 0, complaint: 8 }));
    expect(chips.map((c) => [c.label, c.title, c.state])).toEqual([
      ["提取 7/7", "提取：7/7", "full"],
      ["拆分 3/7", "拆分：3/7", "part"],
      ["管辖 0/7", "管辖：0/7", ""],
      ["起诉状 8/7", "起诉状：8/7", "full"],
      ["证据 0/7", "证据：0/7", ""],
      ["质检 0/7", "质检：0/7", ""],
    ]);
  });

  it("marks nothing for a batch without cases", () => {
    expect(stepChips(stats(0)).map((c) => c.state)).toEqual(["", "", "", "", "", ""]);
  });
});

describe("cardLastRunLine", () => {
  it.each<[ProgressStats["last_run"], string | null]>([
    [
      { started_at: "2025-03-01T08:05:09.123", totals: { ok: 3, total: 7, failed: 2 } },
      "上次 03-01 08:05\u3000完成 3/7\u3000失败 2",
    ],
    [{ started_at: "2025-03-01T08:05:09", totals: { ok: 7, total: 7, failed: 0 } }, "上次 03-01 08:05\u3000完成 7/7"],
    [{ started_at: "2025-03-01T08:05:09", totals: null }, "上次 03-01 08:05\u3000完成 0/0"],
    [{ started_at: "", totals: { ok: 1 } }, null],
    [{ started_at: null, status: null, totals: null }, null],
    [null, null],
  ])("%j gives %s", (run, line) => expect(cardLastRunLine(stats(7, {}, run))).toBe(line));
});
