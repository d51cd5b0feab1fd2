import { describe, expect, it } from "vitest";
import {
  actionsText,
  applyResultOf,
  chatResultOf,
  describeFileOp,
  failureOf,
  fileBaseName,
  planResultOf,
  type OrganiseOp,
} from "./fileOps";
import { pathBaseName } from "./sharedFilesRules";

describe("describeFileOp", () => {
  const cases: [string, OrganiseOp, string][] = [
    ["a search", { type: "搜索", query: "王" }, "搜索「王」"],
    ["an empty search", { type: "搜索", query: "" }, "清除搜索"],
    ["a search without query", { type: "搜索" }, "清除搜索"],
    ["descending", { type: "排序", key: "序号", order: "降序" }, "按序号降序排列"],
    ["ascending", { type: "排序", key: "姓名", order: "升序" }, "按姓名升序排列"],
    ["any other order", { type: "排序", key: "姓名", order: "乱序" }, "按姓名升序排列"],
    ["a label", { type: "改名", target: "张三", value: "重点" }, "把「张三」的显示名改为「重点」（不改文件）"],
    ["labels", { type: "批量改名", value: "{姓名}" }, "全部案件显示名统一为「{姓名}」（不改文件）"],
    ["reset", { type: "重置" }, "重置列表（清除搜索和排序）"],
    ["copy, bare", { type: "复制到各案件", sources: ["附件1", "附件2"] }, "复制 附件1、附件2 到每个案件"],
    [
      "copy, named and proving",
      { type: "复制到各案件", sources: ["附件1"], value: "执照", 证明事项: "主体资格" },
      "复制 附件1 到每个案件，命名为「执照」（证明事项：主体资格）",
    ],
    ["copy without sources", { type: "复制到各案件" }, "复制  到每个案件"],
    [
      "rename, no place",
      { type: "文件改名", target: "诉状", value: "诉状_姓名" },
      "把文件「诉状」改名为「诉状_姓名」（各案件材料）",
    ],
    [
      "rename in the materials",
      { type: "文件改名", target: "诉状", value: "x", 位置: "案件材料" },
      "把文件「诉状」改名为「x」（各案件材料）",
    ],
    [
      "rename in a folder",
      { type: "文件改名", target: "诉状", value: "x", 位置: "民事起诉状" },
      "把文件「诉状」改名为「x」（民事起诉状目录）",
    ],
    ["gather", { type: "归集", target: "诉状", value: "诉状" }, "把各案件的「诉状」复制到「诉状/」"],
    [
      "gather, named",
      { type: "归集", target: "诉状", value: "诉状", name: "姓名" },
      "把各案件的「诉状」复制到「诉状/」，命名为「姓名」",
    ],
    [
      "move",
      { type: "移动", target: "合同", value: "合同" },
      "把各案件的「合同」【移动】到「合同/」（源文件将被移除）",
    ],
    ["folder rename", { type: "文件夹改名", target: "诉状", value: "起诉状" }, "把批次文件夹「诉状」改名为「起诉状」"],
    ["another type", { type: "删除", target: "诉状" }, "删除 诉状"],
    ["another type without target", { type: "删除" }, "删除 "],
  ];
  it.each(cases)("%s", (_what, op, expected) => expect(describeFileOp(op)).toBe(expected));
});

describe("fileBaseName and pathBaseName", () => {
  const cases: [string, string][] = [
    ["/a/b/营业执照.pdf", "营业执照.pdf"],
    ["C:\\x\\y.txt", "y.txt"],
    ["a/b\\c", "c"],
    ["plain", "plain"],
    ["/a/b/", "/a/b/"],
    ["", ""],
  ];
  it.each(cases)("%s gives %s", (path, expected) => {
    expect(fileBaseName(path)).toBe(expected);
    expect(pathBaseName(path)).toBe(expected);
  });
});

describe("the readers of the three results", () => {
  it("reads a chat reply and drops what is no operation", () => {
    expect(
      chatResultOf({ reply: "好", operations: [{ type: "重置", 域: "列表" }, 3, null], warnings: ["w", 1] }),
    ).toEqual({
      reply: "好",
      operations: [{ type: "重置", 域: "列表" }],
      warnings: ["w"],
    });
    expect(chatResultOf({})).toEqual({ reply: "", operations: [], warnings: [] });
    for (const bad of [null, "x", [1], 3]) expect(chatResultOf(bad)).toBeNull();
  });

  it("reads plan actions and sends them back as they came", () => {
    const raw = { case: "P1", src: "/a", dst: "/b", status: "ok", move: "yes", extra: 1 };
    const plan = planResultOf({ actions: [raw, "x"], warnings: "w" });
    expect(plan?.actions).toHaveLength(1);
    expect(plan?.actions[0]).toMatchObject({ case: "P1", case_name: "", move: false, external: false, note: "" });
    expect(plan?.warnings).toEqual([]);
    expect(actionsText(plan!.actions)).toBe(JSON.stringify([raw]));
    for (const bad of [null, "x", [1]]) expect(planResultOf(bad)).toBeNull();
  });

  it("reads an apply result, absent counts as 0", () => {
    expect(applyResultOf({ ok: true })).toEqual({ ok: true, done: 0, skipped: 0, errors: [], detail: [] });
    expect(
      applyResultOf({
        ok: false,
        done: "2",
        errors: [{ case: "甲", op: "移动", error: 5 }],
        detail: [{ ok: 1, dst: "/x" }],
      }),
    ).toEqual({
      ok: false,
      done: 0,
      skipped: 0,
      errors: [{ case: "甲", op: "移动", error: "" }],
      detail: [{ ok: false, dst: "/x" }],
    });
    expect(applyResultOf(null)).toBeNull();
  });

  it("tells an answer ok false from any other", () => {
    const cases: [unknown, string | null][] = [
      [{ ok: false, error: "坏" }, "坏"],
      [{ ok: false }, ""],
      [{ ok: true, error: "x" }, null],
      [{}, null],
      [null, null],
    ];
    for (const [answer, expected] of cases) expect(failureOf(answer)).toBe(expected);
  });
});
