import { describe, expect, it } from "vitest";
import {
  describeTableOp,
  displayCellValue,
  GLOBAL_TABLE_ADJUST_HINT,
  TABLE_ADJUST_HINTS,
  tableApplyNote,
} from "./tableAdjust";

describe("displayCellValue", () => {
  it.each([
    [null, "空"],
    [undefined, "空"],
    ["", "空"],
    [" ", " "],
    [0, "0"],
    [false, "false"],
    ["13900001111", "13900001111"],
    [["a", "b"], '["a","b"]'],
  ])("%j reads %j", (value, shown) => {
    expect(displayCellValue(value)).toBe(shown);
  });
});

describe("describeTableOp", () => {
  it.each([
    [{ type: "改值", party_id: "*", column: "借款日期", old: null, value: "" }, "全部案件 借款日期: 空 → 空"],
    [{ type: "改值", old: "1", value: "2" }, "?案件 ?列: 1 → 2"],
    [{ type: "改值", party_id: "P1", column: "联系电话", old: "138", value: "139" }, "P1 联系电话: 138 → 139"],
    [{ type: "改值", party_id: "", column: "", value: 5 }, "?案件 ?列: 空 → 5"],
    [{ type: "替换文案", target: "甲", value: "乙" }, "替换文案"],
    [{ type: "新类型", party_id: "P1" }, "新类型"],
  ])("%j reads %j", (op, line) => {
    expect(describeTableOp(op)).toBe(line);
  });
});

describe("hint and note texts", () => {
  it.each(Object.entries(TABLE_ADJUST_HINTS))("the %s hint gives two examples", (_domain, hint) => {
    expect(hint.startsWith("用自然语言描述修改，例如：")).toBe(true);
    expect(hint.split(" / ")).toHaveLength(2);
  });

  it("the global hint names where its rules hold", () => {
    expect(GLOBAL_TABLE_ADJUST_HINT.startsWith("全局模式：用自然语言描述要固化的值，例如：")).toBe(true);
    expect(GLOBAL_TABLE_ADJUST_HINT.endsWith("（对所有批次生效，批次规则优先；重跑合帙后写入各批次三表）")).toBe(true);
  });

  it.each([
    ["basic", 2, "已应用 2 项改值。案件信息"],
    ["element", 0, "已应用 0 项改值。要素信息"],
    ["case", 1, "已应用 1 项改值。案由"],
  ] as const)("the %s note counts %i", (domain, applied, start) => {
    expect(tableApplyNote(domain, applied).startsWith(start)).toBe(true);
  });
});
