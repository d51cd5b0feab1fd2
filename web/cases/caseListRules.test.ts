import { describe, expect, it } from "vitest";
import { caseMatcher, type CaseRow } from "../app";
import { leadingNumber, toggleAllVisible, visibleFolders, type SearchFilter, type SortOrder } from "./caseListRules";

const ROWS: CaseRow[] = [
  { name: "张三", party_id: "P-ZS", has_index: true },
  { name: "李四", party_id: "P-LS", has_index: false },
  { name: "王五", party_id: "Q-WW" },
];
const FOLDERS = ["10-李四", "2-张三", "B", "a", "王五_HT3"];
const join = caseMatcher(ROWS);
const show = (filter: SearchFilter | null, sort: SortOrder | null) => visibleFolders(FOLDERS, join, filter, sort);

describe("visibleFolders", () => {
  it.each<[string, SearchFilter | null, SortOrder | null, string[]]>([
    ["keeps the list order without filter or sort", null, null, FOLDERS],
    ["filters the folder path without regard to case", { query: "b", fields: ["文件夹"] }, null, ["B"]],
    ["filters by the joined name", { query: "李", fields: ["姓名"] }, null, ["10-李四"]],
    ["filters by the joined identifier", { query: "p-", fields: ["编号"] }, null, ["10-李四", "2-张三"]],
    ["takes all three fields for an empty field list", { query: "q-ww", fields: [] }, null, ["王五_HT3"]],
    ["keeps everything for an empty query", { query: "", fields: ["姓名"] }, null, FOLDERS],
    [
      "sorts by leading number, folders without one last",
      null,
      { key: "序号", order: "升序" },
      ["2-张三", "10-李四", "B", "a", "王五_HT3"],
    ],
    [
      "sorts by leading number descending, folders without one first",
      null,
      { key: "序号", order: "降序" },
      ["B", "a", "王五_HT3", "10-李四", "2-张三"],
    ],
    [
      "sorts by split state, unsplit first",
      null,
      { key: "状态", order: "升序" },
      ["10-李四", "B", "a", "王五_HT3", "2-张三"],
    ],
    [
      "sorts by split state descending, equal rows in list order",
      null,
      { key: "状态", order: "降序" },
      ["2-张三", "10-李四", "B", "a", "王五_HT3"],
    ],
  ])("%s", (_what, filter, sort, expected) => expect(show(filter, sort)).toEqual(expected));

  it("sorts names and identifiers with a Chinese collation, rows without a case as empty", () => {
    const byName = show(null, { key: "姓名", order: "升序" });
    expect(byName.slice(0, 2)).toEqual(["B", "a"]);
    expect(byName.slice(2).sort()).toEqual(["10-李四", "2-张三", "王五_HT3"].sort());
    expect(show(null, { key: "编号", order: "升序" })).toEqual(["B", "a", "10-李四", "2-张三", "王五_HT3"]);
  });

  it("filters then sorts", () => {
    expect(show({ query: "p", fields: ["编号"] }, { key: "序号", order: "降序" })).toEqual(["10-李四", "2-张三"]);
  });
});

describe("leadingNumber", () => {
  it.each([
    ["001张三", 1],
    ["42", 42],
    ["张三001", Number.MAX_SAFE_INTEGER],
    ["", Number.MAX_SAFE_INTEGER],
  ])("%s gives %d", (folder, n) => expect(leadingNumber(folder)).toBe(n));
});

describe("toggleAllVisible", () => {
  const visible = ["a", "b", "c", "d", "e"];
  it("checks all visible folders when some are unchecked, and keeps hidden ones", () => {
    expect([...toggleAllVisible(new Set(["a", "b", "hidden"]), visible)].sort()).toEqual([
      "a",
      "b",
      "c",
      "d",
      "e",
      "hidden",
    ]);
  });
  it("unchecks the visible folders when all are checked, and keeps hidden ones", () => {
    expect([...toggleAllVisible(new Set([...visible, "hidden"]), visible)]).toEqual(["hidden"]);
  });
});
