import { describe, expect, it } from "vitest";
import type { CaseRow } from "../app";
import {
  addFiles,
  allIds,
  effectiveScope,
  idsOfFolders,
  shareOperation,
  targetsOf,
  type Scope,
  type ScopeIds,
} from "./sharedFilesRules";

describe("chosen files", () => {
  it("numbers aliases by the smallest free number", () => {
    let files = addFiles([], ["/x/a.pdf", "/x/b.pdf", "/x/c.pdf"]);
    expect(files.map((f) => f.alias)).toEqual(["附件1", "附件2", "附件3"]);
    files = files.filter((f) => f.alias !== "附件1");
    files = addFiles(files, "/y/d.pdf");
    expect(files.map((f) => [f.alias, f.name])).toEqual([
      ["附件2", "b.pdf"],
      ["附件3", "c.pdf"],
      ["附件1", "d.pdf"],
    ]);
  });
  it("adds a path once and ignores what is no path", () => {
    const files = addFiles(addFiles([], "/x/a.pdf"), ["/x/a.pdf", "", 3, "/x/b.pdf", "/x/b.pdf"]);
    expect(files.map((f) => f.path)).toEqual(["/x/a.pdf", "/x/b.pdf"]);
  });
  it("plans one operation without a domain", () => {
    expect(shareOperation(addFiles([], ["/a", "/b"]))).toEqual({
      type: "复制到各案件",
      sources: ["附件1", "附件2"],
      value: "",
      证明事项: "",
    });
  });
});

describe("scopes", () => {
  const cases: CaseRow[] = [{ name: "张三", party_id: "P1" }, { name: "李四", party_id: "P2" }, { name: "王五" }];
  it("joins folders to identifiers, dropping those without one", () => {
    expect(idsOfFolders(["李四_2", "王五_3", "无名_9", "张三_1"], cases)).toEqual(["P2", "P1"]);
    expect(allIds(cases)).toEqual(["P1", "P2"]);
  });

  const ids = (checked: number, visible: number, all: number): ScopeIds => ({
    checked: Array.from({ length: checked }, (_, i) => `C${i}`),
    visible: Array.from({ length: visible }, (_, i) => `V${i}`),
    all: Array.from({ length: all }, (_, i) => `A${i}`),
  });
  const table: [string, Scope | null, ScopeIds, Scope][] = [
    ["a pick wins", "all", ids(2, 1, 3), "all"],
    ["a pick of an empty scope stays", "checked", ids(0, 1, 3), "checked"],
    ["ticked cases first", null, ids(1, 1, 3), "checked"],
    ["fewer shown than all", null, ids(0, 2, 3), "visible"],
    ["every case shown", null, ids(0, 3, 3), "all"],
    ["nothing shown", null, ids(0, 0, 3), "all"],
    ["nothing at all", null, ids(0, 0, 0), "all"],
  ];
  it.each(table)("the default: %s", (_what, picked, scopeIds, expected) =>
    expect(effectiveScope(picked, scopeIds)).toBe(expected),
  );

  it.each([
    ["checked", ids(2, 0, 3), ["C0", "C1"]],
    ["visible", ids(0, 1, 3), ["V0"]],
    ["all", ids(2, 1, 3), null],
    ["checked", ids(0, 1, 3), null],
    ["visible", ids(2, 0, 3), null],
  ] as [Scope, ScopeIds, string[] | null][])("targets of %s are never an empty list", (scope, scopeIds, expected) =>
    expect(targetsOf(scope, scopeIds)).toEqual(expected),
  );
});
