import { describe, expect, it } from "vitest";
import { complaintPreviewOf, listPreviewOf } from "./documentPreviews";

describe("complaintPreviewOf", () => {
  it.each([
    ["ok false with an error", { ok: false, error: "案件不存在" }, { text: "", path: null, warnings: ["案件不存在"] }],
    ["ok false without one", { ok: false }, { warnings: ["未知错误"] }],
    ["not an object", "x", { warnings: ["未知错误"] }],
    ["absent keys", {}, { path: null, text: "", matched: [], needRegen: [], warnings: [] }],
    [
      "a full preview",
      {
        path: "/o/a.docx",
        text: "正文",
        matched: [{ type: "替换文案" }, 1],
        need_regen: [{ type: "删除段落" }],
        warnings: ["w", 2],
      },
      {
        path: "/o/a.docx",
        text: "正文",
        matched: [{ type: "替换文案" }],
        needRegen: [{ type: "删除段落" }],
        warnings: ["w"],
      },
    ],
  ])("%s", (_what, value, expected) => expect(complaintPreviewOf(value)).toMatchObject(expected));
});

describe("listPreviewOf", () => {
  it.each([
    ["ok false", { ok: false, error: "坏" }, { rows: [], excluded: [], warnings: ["坏"] }],
    ["null", null, { rows: [], excluded: [], warnings: ["未知错误"] }],
    ["no rows", { ok: true }, { rows: [], excluded: [], warnings: [] }],
  ])("%s", (_what, value, expected) => expect(listPreviewOf(value)).toEqual(expected));

  it("reads rows with their flags and members, and drops rows without 序号", () => {
    const p = listPreviewOf({
      rows: [
        { 序号: 1, 文件名: "组", 成员: ["a", 2, "b"], source: "已调整", rule_id: "3" },
        { 序号: "2", 文件名: "x.png", 文件: "x.png", 类别: "文书", 文书级别: "必要", AI识别: true, 不上传: true },
        { 文件名: "无序号" },
      ],
      excluded: [{ filename: "c.pdf" }, { filename: "" }, "d"],
    });
    expect(p.rows).toEqual([
      { 序号: 1, 文件名: "组", 成员: ["a", "b"], 证明事项: "", source: "已调整", rule_id: "3" },
      {
        序号: "2",
        文件名: "x.png",
        文件: "x.png",
        证明事项: "",
        source: "默认",
        rule_id: "",
        类别: "文书",
        文书级别: "必要",
        AI识别: true,
        不上传: true,
      },
    ]);
    expect(p.excluded).toEqual([{ filename: "c.pdf" }]);
  });
});
