import { describe, expect, it } from "vitest";
import { backfillPlanOf, backfillResultOf } from "./backfillResults";

describe("backfillPlanOf", () => {
  it.each([
    ["not an object", "x", null],
    ["an array", [], null],
    [
      "ok false with its error",
      { ok: false, error: "批次不存在" },
      { ok: false, error: "批次不存在", rows: [], conflicts: [] },
    ],
    ["ok false with no error", { ok: false }, { ok: false, error: "", rows: [], conflicts: [] }],
  ])("%s", (_what, value, expected) => expect(backfillPlanOf(value)).toEqual(expected));

  it("reads plan rows, drops rows without a file, and turns unmatched scans into rows", () => {
    const plan = backfillPlanOf({
      ok: true,
      plan: [
        { file: "/s/a.pdf", party_id: "P1", action: "replace", confidence: 0.95, candidates: [{ party_id: "P1" }, 3] },
        { filename: "no-file.pdf" },
        "junk",
      ],
      unmatched: [
        { file: "/s/SKM.png", filename: "SKM.png", doc_type: "未知", vlm: { 证明事项: "证明X" }, vlm_error: "图片" },
      ],
      conflicts: [{ file: "/s/a.pdf", warning: "多个" }, null],
    });
    expect(plan?.rows.map((r) => [r.filename, r.action, r.doc_type, r.match_method, r.证明事项])).toEqual([
      ["a.pdf", "replace", "", "none", ""],
      ["SKM.png", "add", "其他", "none", "证明X"],
    ]);
    expect(plan?.rows[0].candidates).toEqual([{ party_id: "P1", party_name: "", reason: "" }]);
    expect(plan?.rows[1].vlm_error).toBe("图片");
    expect(plan?.conflicts).toEqual([{ file: "/s/a.pdf", warning: "多个" }]);
  });
});

describe("backfillResultOf", () => {
  it.each([
    ["not an object", null, null],
    [
      "a bare result",
      { ok: true, applied: 1 },
      { ok: true, applied: 1, skipped: 0, errors: [], hasLinkage: false, linkageError: "", linkage: [] },
    ],
  ])("%s", (_what, value, expected) => expect(backfillResultOf(value)).toEqual(expected));

  it("reads errors and linkage per case, with _error apart", () => {
    const r = backfillResultOf({
      ok: true,
      applied: 1,
      skipped: 1,
      errors: [{ file: "/s/b.pdf", error: "已存在" }, "x"],
      linkage: {
        P1: { evidence_dir: { ok: true }, precheck: { status: "ok", missing: [] } },
        P2: { evidence_dir: { ok: false, error: "坏" }, precheck: { status: "missing", missing: ["起诉状", 3] } },
        _error: "联动失败",
      },
    });
    expect(r?.errors).toEqual([{ file: "/s/b.pdf", error: "已存在" }]);
    expect(r?.linkageError).toBe("联动失败");
    expect(r?.linkage).toEqual([
      { caseId: "P1", entry: { evidenceOk: true, evidenceError: "", precheckStatus: "ok", missing: [] } },
      {
        caseId: "P2",
        entry: { evidenceOk: false, evidenceError: "坏", precheckStatus: "missing", missing: ["起诉状"] },
      },
    ]);
  });
});
