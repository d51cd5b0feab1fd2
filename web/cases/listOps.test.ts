import { describe, expect, it, vi } from "vitest";
import { caseMatcher, type CaseRow } from "../app";
import { applyListOps, counterToken, dateToken, expandTemplate, type ListView } from "./listOps";

describe("counterToken", () => {
  it.each([
    [1, "001", "001"],
    [2, "001", "002"],
    [10, "001", "010"],
    [100, "001", "100"],
    [1000, "001", "1000"],
    [1, "7", "7"],
    [3, "7", "9"],
    [1, "0", "0"],
    [11, "0", "10"],
    [4, "1a", "4"],
    [4, "", "4"],
    [2, " 01 ", "02"],
  ])("index %d from %j gives %s", (index, start, out) => expect(counterToken(index, start)).toBe(out));
});

describe("dateToken", () => {
  const day = new Date(2025, 2, 7);
  it.each([
    ["YYYY-MM-DD", "2025-03-07"],
    ["YYYYMM", "202503"],
    ["MMDD", "0307"],
    [" MMDD ", "0307"],
    ["", "20250307"],
    ["DD/MM", "20250307"],
  ])("%j gives %s", (format, out) => expect(dateToken(format, day)).toBe(out));
});

describe("expandTemplate", () => {
  const row: CaseRow = { name: "张三", party_id: "P1" };
  it.each<[string, string, CaseRow | undefined, number, string]>([
    ["{案件识别码}_{姓名}", "f", undefined, 1, "_"],
    ["{甲方识别码}-{ 姓名 }", "f", row, 1, "P1-张三"],
    ["{序号:001}_{姓名}", "f", row, 12, "012_张三"],
    ["{计数}", "f", row, 5, "5"],
    ["{案件ID}|{文件夹}", "张三_HT2023001 ", row, 1, "2023001|张三_HT2023001 "],
    ["{未知}{姓名}", "f", row, 1, "{未知}张三"],
    ["{日期:MMDD}", "f", row, 1, "0307"],
    ["{}{姓名", "f", row, 1, "{}{姓名"],
  ])("%s", (template, folder, r, index, out) =>
    expect(expandTemplate(template, folder, r, index, new Date(2025, 2, 7))).toBe(out),
  );
});

describe("applyListOps", () => {
  const rows: CaseRow[] = [{ name: "张三", party_id: "P1" }];
  const folders = ["002李四", "001张三"];

  function view(overrides: Partial<ListView> = {}): ListView {
    return {
      setFilter: vi.fn(),
      setSort: vi.fn(),
      setAliases: vi.fn(),
      saveAlias: vi.fn(async (folder: string, label: string) => ({ [folder]: label })),
      saveAliases: vi.fn(async (map: Record<string, string>) => map),
      ...overrides,
    };
  }

  const ctx = (v: ListView, batch: string | null = "B", list = folders) => ({
    batch,
    folders: list,
    join: caseMatcher(rows),
    view: v,
  });

  it("sets and resets the filter and the sort, in order", async () => {
    const v = view();
    const warnings = await applyListOps(
      [
        { type: "搜索", query: "张", fields: ["姓名"] },
        { type: "排序", key: "序号" },
        { type: "搜索", query: "" },
        { type: "重置" },
        { type: "未知" },
      ],
      ctx(v),
    );
    expect(warnings).toEqual([]);
    expect(vi.mocked(v.setFilter).mock.calls).toEqual([[{ query: "张", fields: ["姓名"] }], [null], [null]]);
    expect(vi.mocked(v.setSort).mock.calls).toEqual([[{ key: "序号", order: "升序" }], [null]]);
  });

  it("renames the first folder that matches by path, name or identifier", async () => {
    const v = view();
    expect(await applyListOps([{ type: "改名", target: "P1", value: "张三（重点）" }], ctx(v))).toEqual([]);
    expect(v.saveAlias).toHaveBeenCalledWith("001张三", "张三（重点）");
    expect(v.setAliases).toHaveBeenCalledWith({ "001张三": "张三（重点）" });
  });

  it.each([
    [
      "nothing matches",
      [{ type: "改名", target: "赵六", value: "x" }],
      "B",
      folders,
      view(),
      "没找到匹配「赵六」的案件",
    ],
    [
      "a rename without a batch",
      [{ type: "改名", target: "张", value: "x" }],
      null,
      folders,
      view(),
      "未选择批次，无法保存别名",
    ],
    [
      "a bulk rename without a batch",
      [{ type: "批量改名", value: "{序号}" }],
      null,
      folders,
      view(),
      "未选择批次，无法保存别名",
    ],
    ["a bulk rename without folders", [{ type: "批量改名", value: "{序号}" }], "B", [], view(), "当前批次没有案件"],
    [
      "a failed save",
      [{ type: "改名", target: "张", value: "x" }],
      "B",
      folders,
      view({ saveAlias: () => Promise.reject("超时") }),
      "别名保存失败：超时",
    ],
    [
      "a failed bulk save",
      [{ type: "批量改名", value: "{序号}" }],
      "B",
      folders,
      view({ saveAliases: () => Promise.reject("超时") }),
      "批量改名失败：超时",
    ],
  ])("warns of %s", async (_what, ops, batch, list, v, warning) => {
    expect(await applyListOps(ops, ctx(v, batch, list))).toEqual([warning]);
    expect(v.setAliases).not.toHaveBeenCalled();
  });

  it("numbers a bulk rename by the full folder list's order in one save", async () => {
    const v = view();
    await applyListOps([{ type: "批量改名", value: "{序号:01}-{姓名}" }], ctx(v));
    expect(v.saveAliases).toHaveBeenCalledTimes(1);
    expect(v.saveAliases).toHaveBeenCalledWith({ "002李四": "01-", "001张三": "02-张三" });
  });
});
