import { describe, expect, it } from "vitest";
import { progressStatsOf } from "./progressStats";

const NO_STEPS = { extract: 0, ocr: 0, jurisdiction: 0, complaint: 0, evidence: 0, checks: 0 };

describe("progressStatsOf", () => {
  it.each<[string, unknown, unknown]>([
    ["no object", "3 cases", null],
    ["null", null, null],
    ["an empty object", {}, { case_count: 0, steps: {}, last_run: null }],
    [
      "a full answer",
      {
        case_count: 4,
        steps: { extract: 4, ocr: 3, jurisdiction: 2, complaint: 1, evidence: 1, checks: 0 },
        last_run: { started_at: "2026-01-02T03:04:05", status: "done", totals: { total: 4, ok: 3, failed: 1 } },
      },
      {
        case_count: 4,
        steps: { extract: 4, ocr: 3, jurisdiction: 2, complaint: 1, evidence: 1, checks: 0 },
        last_run: { started_at: "2026-01-02T03:04:05", status: "done", totals: { total: 4, ok: 3, failed: 1 } },
      },
    ],
    [
      "counts that are no numbers",
      { case_count: "4", steps: { ocr: "3" } },
      { case_count: 0, steps: NO_STEPS, last_run: null },
    ],
    ["steps that are no object", { case_count: 2, steps: [1, 2] }, { case_count: 2, steps: {}, last_run: null }],
    [
      "a last run without totals",
      { last_run: { started_at: 20260102, totals: "x" } },
      { case_count: 0, steps: {}, last_run: { started_at: "", status: "", totals: { total: 0, ok: 0, failed: 0 } } },
    ],
    ["a last run that is no object", { last_run: "yesterday" }, { case_count: 0, steps: {}, last_run: null }],
  ])("%s", (_what, answer, read) => {
    expect(progressStatsOf(answer)).toEqual(read);
  });
});
