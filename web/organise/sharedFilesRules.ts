// The shared-files dialog's pure rules: chosen files and their aliases, the
// scopes and their case identifiers, and the one operation it plans.
import { findCaseByFolder, text, type CaseRow } from "../app";
import { fileBaseName, type OrganiseOp } from "./fileOps";

export interface ChosenFile {
  alias: string;
  path: string;
  name: string;
}

export type Scope = "checked" | "visible" | "all";

/** The text after the last "/" or "\"; the whole path when that is empty. */
export const pathBaseName = fileBaseName;

const ALIAS = /^附件([1-9][0-9]*)$/;

/** "附件" and the smallest positive number no file in the list holds. */
export function nextAlias(files: readonly ChosenFile[]): string {
  const held = new Set(
    files
      .map((f) => ALIAS.exec(f.alias)?.[1])
      .filter(Boolean)
      .map(Number),
  );
  let n = 1;
  while (held.has(n)) n += 1;
  return `附件${n}`;
}

/** The list with the dialog's answer (one path or several) added; paths already there are not added again. */
export function addFiles(files: readonly ChosenFile[], answer: unknown): ChosenFile[] {
  const paths = (Array.isArray(answer) ? answer : [answer]).filter(
    (p): p is string => typeof p === "string" && p !== "",
  );
  const out = [...files];
  for (const path of paths) {
    if (out.some((f) => f.path === path)) continue;
    out.push({ alias: nextAlias(out), path, name: pathBaseName(path) });
  }
  return out;
}

/** The non-empty identifiers of the rows the folders join, in the folders' order. */
export function idsOfFolders(folders: Iterable<string>, cases: readonly CaseRow[]): string[] {
  const out: string[] = [];
  for (const folder of folders) {
    const id = text(findCaseByFolder(cases, folder)?.party_id);
    if (id) out.push(id);
  }
  return out;
}

export function allIds(cases: readonly CaseRow[]): string[] {
  return cases.map((row) => text(row.party_id)).filter((id) => id !== "");
}

export interface ScopeIds {
  checked: string[];
  visible: string[];
  all: string[];
}

/** The user's pick; without one, the ticked cases, else the shown ones when they are fewer than all, else all. */
export function effectiveScope(picked: Scope | null, ids: ScopeIds): Scope {
  if (picked) return picked;
  if (ids.checked.length > 0) return "checked";
  if (ids.visible.length > 0 && ids.visible.length < ids.all.length) return "visible";
  return "all";
}

/** The `targets` of a preview: the scope's identifiers, or null (all cases); never an empty list. */
export function targetsOf(scope: Scope, ids: ScopeIds): string[] | null {
  if (scope === "all") return null;
  return ids[scope].length > 0 ? ids[scope] : null;
}

/** The one operation of a preview. It carries no domain. */
export function shareOperation(files: readonly ChosenFile[]): OrganiseOp {
  return { type: "复制到各案件", sources: files.map((f) => f.alias), value: "", 证明事项: "" };
}

export function filesMap(files: readonly ChosenFile[]): Record<string, string> {
  return Object.fromEntries(files.map((f) => [f.alias, f.path]));
}

export const SHARED_FILES_TITLE = "选择要复制到案件材料的共享文件（如营业执照、许可证、公告）";
