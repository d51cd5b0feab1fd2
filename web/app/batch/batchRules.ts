import { count, text } from "../values";
import { caseMatcher } from "./findCaseByFolder";
import type { BatchRecord, CaseRow, Dashboard, RunRecord } from "./types";

/** A batch's output folder: its record's `output_dir`, else the project
 *  root's `output` (also for a name that has no record). */
export function outputFolderOf(record: BatchRecord | undefined, root: string): string {
  return text(record?.output_dir) || root + "/output";
}

/** The cases folder a reload lists: the one given (an empty text counts as
 *  given), else the selected batch's record's, else the dashboard's. */
export function casesDirFor(
  given: string | null | undefined,
  record: BatchRecord | undefined,
  dashboard: Dashboard | null,
): string {
  if (given !== undefined && given !== null) return given;
  return text(record?.cases_dir) || text(dashboard?.config?.cases_dir);
}

/** The console's hint after a run that stopped half-way, or null. */
export function interruptedRunNotice(record: RunRecord | null): string | null {
  if (!record || record.status !== "running") return null;
  const totals = record.totals ?? {};
  if (count(totals.pending) <= 0) return null;
  return `上次批处理被中断（完成 ${count(totals.ok)}/${count(totals.total)}），可点「一键继续」续跑未完成案件`;
}

/** The case folder (under the batch's cases folder) whose dashboard case has
 *  `partyId`, or null when no folder joins that case. */
export function caseFolderFor(folders: readonly string[], cases: readonly CaseRow[], partyId: string): string | null {
  if (!partyId) return null;
  const match = caseMatcher(cases);
  return folders.find((f) => match(f)?.party_id === partyId) ?? null;
}
