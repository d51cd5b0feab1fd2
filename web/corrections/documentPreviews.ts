// Checking readers of the document previews. An answer with `ok` false is a
// failed load: an empty preview whose only warning is its error.
import { isRecord, text, UNKNOWN_ERROR } from "../app";
import { failureOf } from "./readers";
import type { ListRow } from "./documentRules";
import type { AdjustOperation } from "./types";

export interface ComplaintPreview {
  path: string | null;
  text: string;
  matched: AdjustOperation[];
  needRegen: AdjustOperation[];
  warnings: string[];
}

export interface ListPreview {
  rows: ListRow[];
  excluded: { filename: string }[];
  warnings: string[];
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function ops(value: unknown): AdjustOperation[] {
  return Array.isArray(value) ? (value.filter(isRecord) as AdjustOperation[]) : [];
}

export function failedComplaint(error: string): ComplaintPreview {
  return { path: null, text: "", matched: [], needRegen: [], warnings: [error] };
}

export function failedList(error: string): ListPreview {
  return { rows: [], excluded: [], warnings: [error] };
}

export function complaintPreviewOf(value: unknown): ComplaintPreview {
  const failure = failureOf(value);
  if (failure !== null) return failedComplaint(failure);
  if (!isRecord(value)) return failedComplaint(UNKNOWN_ERROR);
  return {
    path: text(value.path) || null,
    text: text(value.text),
    matched: ops(value.matched),
    needRegen: ops(value.need_regen),
    warnings: texts(value.warnings),
  };
}

function rowOf(value: Record<string, unknown>): ListRow | null {
  const number = value.序号;
  if (typeof number !== "number" && typeof number !== "string") return null;
  const row: ListRow = {
    序号: number,
    文件名: text(value.文件名),
    证明事项: text(value.证明事项),
    source: text(value.source) || "默认",
    rule_id: text(value.rule_id),
  };
  if (text(value.文件)) row.文件 = text(value.文件);
  if (Array.isArray(value.成员)) row.成员 = texts(value.成员);
  if (typeof value.类别 === "string") row.类别 = value.类别;
  if (typeof value.文书级别 === "string") row.文书级别 = value.文书级别;
  if (value.AI识别 === true) row.AI识别 = true;
  if (value.不上传 === true) row.不上传 = true;
  return row;
}

/** The catalogue or materials preview; rows without a 序号 are left out. */
export function listPreviewOf(value: unknown): ListPreview {
  const failure = failureOf(value);
  if (failure !== null) return failedList(failure);
  if (!isRecord(value)) return failedList(UNKNOWN_ERROR);
  const rows = Array.isArray(value.rows) ? value.rows.filter(isRecord).map(rowOf) : [];
  const excluded = Array.isArray(value.excluded)
    ? value.excluded.filter(isRecord).map((e) => ({ filename: text(e.filename) }))
    : [];
  return {
    rows: rows.filter((r): r is ListRow => r !== null),
    excluded: excluded.filter((e) => e.filename !== ""),
    warnings: texts(value.warnings),
  };
}
