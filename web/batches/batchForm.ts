// The batch form's rules: its presets, how a record fills it, what it checks
// before a save, and the arguments it sends on create and on edit.
import { isRecord, text, type BatchRecord } from "../app";
import type { BatchChanges } from "../app/api";

export const FOLDER_PATTERNS = ["{序号}{机构}{姓名}{案件ID}", "{姓名}_{案件ID}", "{序号}-{姓名}"] as const;
export const JURISDICTION_BASES = ["原告所在地", "被告所在地", "合同约定", "人工指定"] as const;

/** The basis under which the batch's default court is used. */
export const MANUAL_BASIS = "人工指定";

export interface BatchForm {
  name: string;
  taizhangPath: string;
  casesDir: string;
  /** "" for "keep the folders' own names". */
  folderPattern: string;
  columnMapText: string;
  /** The number of fields of the last detection, or null before one. */
  detected: number | null;
  profile: string;
  basis: string;
  court: string;
}

export const EMPTY_FORM: BatchForm = {
  name: "",
  taizhangPath: "",
  casesDir: "",
  folderPattern: FOLDER_PATTERNS[0],
  columnMapText: "",
  detected: null,
  profile: "",
  basis: "",
  court: "",
};

/** A column map as the text box shows it: two-space JSON, or "" for none. */
export function columnMapText(value: unknown): string {
  return isRecord(value) && Object.keys(value).length > 0 ? JSON.stringify(value, null, 2) : "";
}

/** The form filled from a stored record, for an edit. */
export function formOfRecord(record: BatchRecord, keep: BatchForm): BatchForm {
  return {
    ...keep,
    name: text(record.name),
    taizhangPath: text(record.taizhang_path),
    casesDir: text(record.cases_dir),
    folderPattern: text(record.folder_pattern),
    columnMapText: columnMapText(record.column_map),
    detected: null,
    profile: text(record.profile),
    basis: text(record.jurisdiction_basis),
    court: text(record.jurisdiction_court),
  };
}

/** A new create form keeps what was typed, but asks for the basis afresh. */
export function formForCreate(keep: BatchForm): BatchForm {
  return { ...keep, basis: "", court: "" };
}

/** After a create: a blank form, with the template and the profile kept. */
export function formAfterCreate(form: BatchForm): BatchForm {
  return { ...EMPTY_FORM, folderPattern: form.folderPattern, profile: form.profile };
}

/** Why the form cannot be saved yet, or null. The court is asked for only on create. */
export function formProblem(form: BatchForm, editing: boolean): string | null {
  if (!form.name || !form.taizhangPath || !form.casesDir) return "名称 / 台账 / 案件目录必填";
  if (!editing && form.basis === MANUAL_BASIS && !form.court.trim()) {
    return "管辖依据为「人工指定」时需填写批次默认管辖法院";
  }
  return null;
}

export interface CreateArgs {
  name: string;
  casesDir: string;
  taizhangPath: string;
  output: null;
  folderPattern: string;
  columnMap: string | null;
  profile: string | null;
  jurisdictionBasis: string | null;
  jurisdictionCourt: string | null;
}

/** A create leaves out what is not chosen, except the template (empty = none). */
export function createArgs(form: BatchForm): CreateArgs {
  return {
    name: form.name,
    casesDir: form.casesDir,
    taizhangPath: form.taizhangPath,
    output: null,
    folderPattern: form.folderPattern,
    columnMap: form.columnMapText ? form.columnMapText : null,
    profile: form.profile || null,
    jurisdictionBasis: form.basis || null,
    jurisdictionCourt: form.basis === MANUAL_BASIS ? form.court.trim() : null,
  };
}

/** An edit sends every field, empty ones as empty text, which clears them;
 *  an empty column map is sent as "{}". The output folder is never sent. */
export function updateChanges(form: BatchForm): BatchChanges {
  return {
    name: form.name,
    casesDir: form.casesDir,
    taizhangPath: form.taizhangPath,
    folderPattern: form.folderPattern,
    columnMap: form.columnMapText.trim() ? form.columnMapText : "{}",
    profile: form.profile,
    jurisdictionBasis: form.basis,
    jurisdictionCourt: form.court.trim(),
  };
}

/** The template choices: the presets, then the current one when it is another. */
export function templateOptions(current: string): string[] {
  const presets: readonly string[] = FOLDER_PATTERNS;
  return current && !presets.includes(current) ? [...presets, current] : [...presets];
}

/** The profile names of a `list_profiles` answer. */
export function profilesOf(result: unknown): string[] {
  const list = isRecord(result) ? result.profiles : null;
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === "string" && p !== "") : [];
}

/** The column map of a detection, or null when the answer has none. */
export function detectedMap(result: unknown): Record<string, unknown> | null {
  const map = isRecord(result) ? result.column_map : null;
  return isRecord(map) ? map : null;
}
