// How the checks view words the marks of `checks.json` (as checksFile.ts
// reads it). A status is the file's text, so a status outside the tables is
// shown as it is.
import type { LitigationCheck, RateCheck, SealCheck } from "./types";

export type CheckTone = "check-ok" | "check-warn" | "check-fail";

export interface CheckMark {
  icon: string;
  text: string;
  tone: CheckTone;
}

export const STAMP_CHECK_LABELS: Readonly<Record<string, CheckMark>> = {
  yes: { icon: "✓", text: "有盖章", tone: "check-ok" },
  no: { icon: "✗", text: "无盖章（需人工补章/换件）", tone: "check-fail" },
  uncertain: { icon: "?", text: "不确定（需人工复核）", tone: "check-warn" },
  no_file: { icon: "–", text: "无逾期未还款查询文件", tone: "check-warn" },
};

export const CHECK_STATUS_LABELS: Readonly<Record<string, CheckMark>> = {
  ok: { icon: "✓", text: "通过", tone: "check-ok" },
  warn: { icon: "?", text: "待完善", tone: "check-warn" },
  fail: { icon: "✗", text: "不通过", tone: "check-fail" },
};

/** A check that is missing from the file, or whose status has no label. */
export const NOT_RUN: CheckMark = { icon: "", text: "未运行", tone: "check-warn" };

function own<T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** The stamp check's mark; "未运行" without a seal or for a status outside the table. */
export function sealMark(seal: Pick<SealCheck, "status"> | null): CheckMark {
  return (seal && own(STAMP_CHECK_LABELS, seal.status)) || NOT_RUN;
}

/** The mark of a status of the litigation check, a group, an item or the
 *  precheck. A status the table does not know is shown as it is, to be
 *  reviewed, rather than passed off as one of the three. */
export function statusMark(status: unknown): CheckMark {
  const known = own(CHECK_STATUS_LABELS, status);
  if (known) return known;
  const shown = typeof status === "string" && status !== "" ? status : "未知";
  return { icon: "?", text: `状态「${shown}」`, tone: "check-warn" };
}

/** Only "ok" can be filed online; any other status means items are missing. */
export function precheckMark(status: unknown): CheckMark {
  if (status === "ok") return { ...CHECK_STATUS_LABELS.ok, text: "可网立" };
  const known = own(CHECK_STATUS_LABELS, status);
  return { icon: known?.icon ?? "✗", text: "不可网立（有缺项）", tone: known?.tone ?? "check-fail" };
}

export function rateMark(rate: RateCheck | null): CheckMark {
  if (!rate) return NOT_RUN;
  return rate.ok === true
    ? { icon: "✓", text: "已填充", tone: "check-ok" }
    : { icon: "✗", text: "未填充/异常", tone: "check-fail" };
}

export function litigationMark(litigation: LitigationCheck | null): CheckMark {
  if (!litigation) return NOT_RUN;
  if (litigation.is_litigation === false) return { icon: "–", text: "非诉讼案件，跳过诉讼检查", tone: "check-warn" };
  return statusMark(litigation.status);
}

/** "icon text", or the text alone when the mark has no icon. */
export function markText(mark: CheckMark): string {
  return mark.icon && mark.text ? `${mark.icon} ${mark.text}` : mark.icon || mark.text;
}

/** `checked_at` in the local date and time format; a text that is no date is shown as it is. */
export function checkedAtText(raw: string): string {
  if (!raw) return "";
  const when = new Date(raw);
  return Number.isNaN(when.getTime()) ? raw : when.toLocaleString("zh-CN", { hour12: false });
}
