import { describe, expect, it } from "vitest";
import { filterHintFor, rowsOfCases } from "./caseTables";

const ROWS = [{ 案件识别码: "P1" }, { 案件识别码: "P2" }, { 案件识别码: 3 }, { 其他: "x" }];

describe("the case filter of the case tables", () => {
  it.each([
    ["no cases: every row", null, ROWS, undefined],
    ["an empty list: every row", [], ROWS, undefined],
    ["one case: its rows, no note", ["P2"], [ROWS[1]], undefined],
    ["two cases: theirs, with the note", ["P1", "3"], [ROWS[0], ROWS[2]], "已按勾选过滤：仅显示 2 个案件"],
    ["a missing identifier counts as empty text", [""], [ROWS[3]], undefined],
  ])("%s", (_what, ids, rows, hint) => {
    expect(rowsOfCases(ROWS, ids)).toEqual(rows);
    expect(filterHintFor(ids)).toBe(hint);
  });

  it("no table is no rows", () => {
    expect(rowsOfCases(undefined, ["P1"])).toEqual([]);
  });
});
