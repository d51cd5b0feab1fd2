import { describe, expect, it } from "vitest";
import {
  addEntry,
  DEFENDANT_FIELDS,
  joinList,
  optionsFor,
  PLAINTIFF_FIELDS,
  removeEntry,
  setField,
  toggleRepresented,
} from "./partiesSchema";
import type { PartiesRecord } from "./types";

const RECORD: PartiesRecord = {
  原告: [
    { 类型: "法人", 名称: "甲银行" },
    { 类型: "法人", 名称: "乙公司" },
  ],
  被告: [{ 类型: "自然人", 名称: "张三", 备注: "保留" }],
  代理人: [{ 类型: "执业律师", 姓名: "王律师", 被代理人: ["甲银行"] }],
  案由: "金融借款合同纠纷",
};

describe("joinList", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [["张三", "李四"], "张三、李四"],
    [[], ""],
    [12, "12"],
    [false, "false"],
    ["文本", "文本"],
    [{ a: 1 }, '{"a":1}'],
  ])("%j reads %j", (value, text) => {
    expect(joinList(value)).toBe(text);
  });
});

describe("the choice lists", () => {
  const type = (fields: typeof PLAINTIFF_FIELDS) => fields.find((f) => f.key === "类型")!;
  it.each([
    [PLAINTIFF_FIELDS, "法人", ["法人", "自然人"]],
    [PLAINTIFF_FIELDS, "个体工商户", ["个体工商户", "法人", "自然人"]],
    [PLAINTIFF_FIELDS, "", ["法人", "自然人"]],
    [DEFENDANT_FIELDS, undefined, ["自然人", "法人"]],
    [DEFENDANT_FIELDS, "其他组织", ["其他组织", "自然人", "法人"]],
  ])("a 类型 of %j offers its own value first when the choices lack it", (fields, value, options) => {
    expect(optionsFor(type(fields), value)).toEqual(options);
  });
});

describe("the edits", () => {
  it("sets one field of one entry as text, and keeps everything else", () => {
    const next = setField(RECORD, "被告", 0, "电话", "13900000000");
    expect(next.被告).toEqual([{ 类型: "自然人", 名称: "张三", 备注: "保留", 电话: "13900000000" }]);
    expect(next.原告).toBe(RECORD.原告);
    expect(next.案由).toBe("金融借款合同纠纷");
    expect(RECORD.被告).toEqual([{ 类型: "自然人", 名称: "张三", 备注: "保留" }]);
  });

  it.each([
    ["原告", { 类型: "法人", 名称: "" }],
    ["被告", { 类型: "自然人", 名称: "" }],
    ["代理人", { 类型: "执业律师", 姓名: "", 电话: "", 被代理人: [] }],
  ] as const)("adds a new %s at the end", (section, entry) => {
    const list = addEntry(RECORD, section)[section] as unknown[];
    expect(list.at(-1)).toEqual(entry);
  });

  it("adds to a section the record lacks", () => {
    expect(addEntry({}, "代理人").代理人).toHaveLength(1);
  });

  it.each([
    ["原告", 0, 2],
    ["原告", 1, 1],
    ["被告", 0, 1],
    ["代理人", 0, 0],
  ] as const)("deleting %s %i leaves %i entries (the main parties stay)", (section, index, left) => {
    expect(removeEntry(RECORD, section, index)[section]).toHaveLength(left);
  });

  it.each([
    [["甲银行"], "乙公司", true, ["甲银行", "乙公司"]],
    [["甲银行", "乙公司"], "甲银行", false, ["乙公司"]],
    ["甲银行", "乙公司", true, ["乙公司"]],
    [undefined, "甲银行", true, ["甲银行"]],
  ])("an agent representing %j, %s ticked %s, represents %j", (before, name, on, after) => {
    const record = { ...RECORD, 代理人: [{ 姓名: "王律师", 被代理人: before }] };
    expect(toggleRepresented(record, 0, name, on).代理人).toEqual([{ 姓名: "王律师", 被代理人: after }]);
  });
});
