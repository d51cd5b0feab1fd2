import { describe, expect, it } from "vitest";
import {
  addRows,
  addStatus,
  allSelected,
  describeComplaintOp,
  describeEvidenceOp,
  describeMaterialOp,
  groupMaterials,
  materialApplyNote,
  materialCategory,
  toggled,
  toggledAll,
  type ListRow,
} from "./documentRules";

const V31 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十壹";

describe("describeComplaintOp", () => {
  it.each([
    [{ type: "替换文案", target: "A", value: "B" }, "「A」→「B」"],
    [{ type: "纠正提取值", target: "民族", value: "壮族" }, "纠正「民族」= 壮族"],
    [{ type: "改诉请金额", target: "本金", value: 15000 }, "诉请金额「本金」改为 15000 元"],
    [{ type: "增加段落", target: "此致", value: V31 }, `在「此致」后增加：${V31.slice(0, 30)}…`],
    [{ type: "增加段落", target: "此致", value: V31.slice(0, 30) }, `在「此致」后增加：${V31.slice(0, 30)}`],
    [{ type: "删除段落", target: ["调解", "和解"] }, "删除含「调解、和解」的段落"],
    [{ type: "新类型" }, "新类型："],
  ])("%j", (op, text) => expect(describeComplaintOp(op)).toBe(text));
});

describe("describeEvidenceOp", () => {
  const long = Array.from({ length: 20 }, (_, i) => `文件${i}`);
  it.each([
    [{ type: "证明事项", target: "身份证", value: "X" }, "「身份证」证明事项 → X"],
    [{ type: "排除", target: "a.pdf" }, "从目录排除「a.pdf」"],
    [{ type: "恢复", target: "a.pdf" }, "恢复「a.pdf」"],
    [{ type: "改名", target: "a", value: "b" }, "「a」改名为「b」"],
    [{ type: "合并", target: ["a", "b"], value: "" }, "a、b 合并为一行"],
    [{ type: "合并", target: ["a", "b"], value: "组", 证明事项: "证明X" }, "a、b 合并为一行「组」（证明X）"],
    [{ type: "顺序", value: "身份证" }, "调整顺序："],
    [{ type: "顺序", value: ["a", "b"] }, "调整顺序：a、b"],
    [{ type: "顺序", value: long }, `调整顺序：${long.join("、").slice(0, 48)}…`],
    [{ type: "别的", target: "x" }, "别的：x"],
  ])("%j", (op, text) => expect(describeEvidenceOp(op)).toBe(text));
});

describe("describeMaterialOp", () => {
  it.each([
    [{ type: "排除", target: "x" }, "从材料展示中排除「x」（不影响物理文件）"],
    [{ type: "改名", target: "x", value: "y" }, "「x」物理改名为「y」"],
    [{ type: "拆分合并", target: ["a", "b"], value: "c.pdf" }, "a、b 合并为新文件「c.pdf」（源文件保留）"],
    [{ type: "拆分合并", target: ["a", "b"], value: "c", 证明事项: "P" }, "a、b 合并为新文件「c」（P）（源文件保留）"],
    [{ type: "拆分抽页", target: "合同", value: "p.pdf", pages: [1, 3] }, "从「合同」抽取第 1、3 页为新文件「p.pdf」"],
    [{ type: "拆分抽页", target: "合同", value: "p.pdf" }, "从「合同」抽取第  页为新文件「p.pdf」"],
    [{ type: "不上传", target: "x" }, "标记「x」不上传（仅本地留存，不进网立上传清单与证据目录；自动重生证据目录）"],
    [{ type: "恢复上传", target: "x" }, "恢复「x」上传（重新纳入网立上传清单与证据目录；自动重生证据目录）"],
    [{ type: "其他", target: "x" }, "其他：x"],
  ])("%j", (op, text) => expect(describeMaterialOp(op)).toBe(text));
});

const row = (n: number, extra: Partial<ListRow> = {}): ListRow => ({
  序号: n,
  文件名: `f${n}`,
  证明事项: "",
  source: "默认",
  rule_id: "",
  ...extra,
});

describe("materialCategory and the groups", () => {
  it.each([
    [undefined, "其他材料"],
    ["", "其他材料"],
    ["未知类", "其他材料"],
    ["文书", "文书"],
    ["原被告身份证明材料", "原被告身份证明材料"],
  ])("类别 %j is listed under %s", (c, g) => expect(materialCategory({ 类别: c })).toBe(g));

  it.each([
    ["no agents, no rows", false, [], false],
    ["agents", true, [], true],
    ["rows without agents", false, [row(1, { 类别: "委托手续及证明材料" })], true],
  ])("委托手续 with %s: shown %s", (_what, agents, rows, shown) => {
    const groups = groupMaterials(rows, agents).map((g) => g.category);
    expect(groups.includes("委托手续及证明材料")).toBe(shown);
  });

  it("divides 文书 by level, in order, and keeps preview order", () => {
    const rows = [row(1, { 类别: "文书", 文书级别: "重要" }), row(2, { 类别: "文书", 文书级别: "必要" }), row(3)];
    const groups = groupMaterials(rows, false);
    expect(groups.map((g) => g.category)).toEqual(["原被告身份证明材料", "证据目录及证据", "其他材料", "文书"]);
    const docs = groups[3];
    expect(docs.rows.map((r) => r.序号)).toEqual([1, 2]);
    expect(docs.levels?.map((l) => [l.level, l.rows.map((r) => r.序号)])).toEqual([
      ["必要", [2]],
      ["重要", [1]],
      ["一般", []],
    ]);
  });
});

describe("the selection", () => {
  const rows = [row(1), row(2)];
  it("toggles rows and selects all, or none when all are selected", () => {
    const one = toggled(new Set(), "1");
    expect([...one]).toEqual(["1"]);
    expect([...toggled(one, "1")]).toEqual([]);
    const all = toggledAll(one, rows);
    expect(allSelected(all, rows)).toBe(true);
    expect(toggledAll(all, rows).size).toBe(0);
    expect(allSelected(new Set(), [])).toBe(false);
  });
});

describe("adding material", () => {
  it.each([
    [
      "委托书.PDF with replace",
      ["/s/委托书.PDF"],
      "授权委托书",
      "",
      true,
      "replace",
      "委托书.PDF",
      "证明授权委托书的真实性",
    ],
    [
      "a type without a short name ignores replace",
      ["/s/身份证.jpg"],
      "身份证",
      " 证X ",
      true,
      "add",
      "身份证.jpg",
      "证X",
    ],
    [
      "no replace keeps the name",
      ["/s/诉状扫描.pdf"],
      "民事起诉状",
      "",
      false,
      "add",
      "诉状扫描.pdf",
      "证明民事起诉状的真实性",
    ],
    ["no dot, replace", ["/s/所函"], "律师事务所所函", "", true, "replace", "所函", "证明律师事务所所函的真实性"],
  ])("%s", (_what, files, type, proof, replace, action, target, proofOut) => {
    const [r] = addRows(files, "P1", type, proof, replace);
    expect(r).toMatchObject({
      party_id: "P1",
      action,
      target_filename: target,
      证明事项: proofOut,
      match_method: "manual",
      confidence: 1,
    });
  });

  const err = { file: "/s/b.pdf", error: "目标文件已存在" };
  it.each([
    ["all written", { applied: 2, skipped: 0, errors: [] }, true, "已放入 2 个文件；证据目录与网立预检已联动更新"],
    [
      "skipped rows",
      { applied: 1, skipped: 1, errors: [] },
      true,
      "已放入 1 个文件（跳过 1）；证据目录与网立预检已联动更新",
    ],
    [
      "a partial write lists the errors",
      { applied: 1, skipped: 1, errors: [err] },
      false,
      "已放入 1 个文件；未放入：b.pdf：目标文件已存在",
    ],
    ["nothing written, with an error", { applied: 0, skipped: 1, errors: [err] }, false, "目标文件已存在"],
    [
      "nothing written, no error",
      { applied: 0, skipped: 2, errors: [] },
      false,
      "未执行（跳过 2，可能同名文件已存在）",
    ],
  ])("%s", (_what, result, ok, text) => expect(addStatus(result)).toEqual({ ok, text }));

  it.each([
    [
      { applied: 2, total_rules: 0, warnings: [], split_batch_report: null },
      "已应用 2 项。预览已更新；如需反映到证据目录 PDF，请重新生成。",
    ],
    [
      { applied: 1, total_rules: 0, warnings: [], split_batch_report: null, split_results: [{}] },
      "已应用 1 项。其中拆分 1 项已即时执行（源文件保留）。预览已更新；如需反映到证据目录 PDF，请重新生成。",
    ],
    [
      { applied: 3, total_rules: 0, warnings: [], split_batch_report: { executed: [1, 2], skipped: [], errors: [] } },
      "已应用 3 项。其中拆分已在 2 个案件执行（源文件保留）。预览已更新；如需反映到证据目录 PDF，请重新生成。",
    ],
  ])("apply note %#", (r, text) => expect(materialApplyNote(r)).toBe(text));
});
