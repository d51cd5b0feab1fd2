import { describe, expect, it } from "vitest";
import { caseMatcher, findCaseByFolder } from "./findCaseByFolder";
import type { CaseRow } from "./types";

const WANG5 = { name: "王五", party_id: "P5" };
const WANG56 = { name: "王五六", party_id: "P56" };
const NO_NAME = { name: "", party_id: "HT2023001" };
const ZHANG = { name: "张三", party_id: "P1" };
const ZHANG_AGAIN = { name: "张三", party_id: "P1b" };

const CASES: [string, CaseRow[], string, CaseRow | undefined][] = [
  ["the longer of two names in the folder", [WANG5, WANG56], "001王五六", WANG56],
  ["the longer name, whatever the order", [WANG56, WANG5], "001王五六", WANG56],
  ["the shorter name where only it occurs", [WANG5, WANG56], "002王五_HT9", WANG5],
  ["the earlier row of two equal names", [ZHANG, ZHANG_AGAIN], "张三_HT1", ZHANG],
  ["a name match over an earlier identifier match", [NO_NAME, ZHANG], "张三_HT2023001", ZHANG],
  ["the identifier when no name occurs", [ZHANG, NO_NAME], "李四_HT2023001", NO_NAME],
  ["nothing for a folder without either", [ZHANG, NO_NAME], "赵六_HT9", undefined],
  ["nothing for rows with empty name and identifier", [{ name: "", party_id: "" }], "x", undefined],
];

describe("findCaseByFolder", () => {
  it.each(CASES)("finds %s", (_what, rows, folder, expected) => {
    expect(findCaseByFolder(rows, folder)).toBe(expected);
  });

  it("finds nothing without rows", () => {
    expect(findCaseByFolder(null, "张三")).toBeUndefined();
  });
});

describe("caseMatcher", () => {
  it.each(CASES)("joins like findCaseByFolder: %s", (_what, rows, folder) => {
    expect(caseMatcher(rows)(folder)).toBe(findCaseByFolder(rows, folder));
  });

  it("joins like findCaseByFolder over a mixed list", () => {
    const rows: CaseRow[] = [NO_NAME, WANG5, { name: "五六", party_id: "Q" }, WANG56, ZHANG, { party_id: "补充" }];
    const folders = ["001王五六", "王五", "补充/赵六_HT2023001", "五六七", "HT2023001张三", "x", "补充/张三"];
    const match = caseMatcher(rows);
    for (const folder of folders) expect(match(folder), folder).toBe(findCaseByFolder(rows, folder));
  });
});
