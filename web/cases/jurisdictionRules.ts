// The jurisdiction view's rules: the batch's basis and default court, the
// court input's starting text, and what the two court actions report.
import { count, isRecord, refusalOf, text, type BatchRecord } from "../app";
import type { JurisdictionSelection } from "./types";

export const DEFAULT_BASIS = "被告所在地";
export const MANUAL_BASIS = "人工指定";
/** The court of a selection that is not decided (and not written into table 3). */
export const UNDECIDED = "待确认";
/** Flags drawn as warnings. */
export const WARNING_FLAGS: readonly string[] = ["台账冲突", "待确认"];

export function basisOf(record: BatchRecord | null | undefined): string {
  return text(record?.jurisdiction_basis) || DEFAULT_BASIS;
}

export function defaultCourtOf(record: BatchRecord | null | undefined): string {
  return text(record?.jurisdiction_court);
}

/** The court input's text: the selected court when one is decided, else the batch's default. */
export function initialCourt(selection: Pick<JurisdictionSelection, "court"> | null, defaultCourt: string): string {
  const court = selection?.court ?? "";
  return court && court !== UNDECIDED ? court : defaultCourt;
}

export type Report = { text: string; variant: "success" | "error" };

export function syncReport(answer: unknown, basis: string): Report {
  const refused = refusalOf(answer, "刷新失败");
  if (refused !== null) return { text: "[按约定刷新] " + refused, variant: "error" };
  const cases = isRecord(answer) ? count(answer.case_count) : 0;
  return { text: `已按「${basis}」刷新 ${cases} 个案件的管辖法院并回写表3`, variant: "success" };
}

export function setCourtReport(answer: unknown, partyId: string): Report {
  const refused = refusalOf(answer, "指定失败");
  if (refused !== null) return { text: "[个案指定] " + refused, variant: "error" };
  const court = isRecord(answer) ? text(answer.court) : "";
  return court
    ? { text: `${partyId} 个案指定：${court}（已回写表3）`, variant: "success" }
    : { text: `${partyId} 已清除个案指定，回退批次默认法院`, variant: "success" };
}

/** The "（Type …）" note of a clause; none for an empty or unknown type. */
export function clauseTypeNote(type: string): string {
  return type && type !== "未知" ? `（Type ${type}）` : "";
}
