// The reader of `checks.json`, used by the checks view's loading hook. The
// file comes from the processing side and may break its format anywhere: a
// check that is no object did not run, a list that is no list is empty, a
// list member that is no object is left out, and a value of the wrong kind is
// kept as the text the view would show for it.
import { isRecord, text } from "../app";
import { objectList } from "./caseAnswers";
import type { CheckGroup, CheckItem, ChecksResult, LitigationCheck, PrecheckResult } from "./types";

/** The texts of a list member, one per entry (an entry that is no text as
 *  its JSON); a missing or broken list has none. */
export function textList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((v) => (typeof v === "string" ? v : JSON.stringify(v)));
}

function itemsOf(value: unknown): CheckItem[] {
  return objectList(value).map((item) => ({
    check: text(item.check),
    status: text(item.status),
    detail: text(item.detail),
  }));
}

function groupsOf(value: unknown): CheckGroup[] {
  return objectList(value).map((g) => ({
    name: text(g.name),
    status: text(g.status),
    present: textList(g.present),
    missing_required: textList(g.missing_required),
    missing_optional: textList(g.missing_optional),
  }));
}

function litigationOf(value: unknown): LitigationCheck | null {
  if (!isRecord(value)) return null;
  const { completeness, correctness } = value;
  return {
    is_litigation: typeof value.is_litigation === "boolean" ? value.is_litigation : null,
    status: value.status === undefined || value.status === null ? "ok" : text(value.status),
    reason: text(value.reason),
    groups: isRecord(completeness) ? groupsOf(completeness.groups) : [],
    items: isRecord(correctness) ? itemsOf(correctness.items) : [],
  };
}

function precheckOf(value: unknown): PrecheckResult | null {
  return isRecord(value) ? { status: text(value.status), items: itemsOf(value.items) } : null;
}

/** The checks of a case; null when the answer is no object (no result). */
export function checksOf(value: unknown): ChecksResult | null {
  if (!isRecord(value)) return null;
  const { seal, rate } = value;
  return {
    seal: isRecord(seal) ? { status: text(seal.status), details: textList(seal.details) } : null,
    rate: isRecord(rate) ? { ok: rate.ok === true, paras: textList(rate.paras) } : null,
    litigation: litigationOf(value.litigation),
    precheck: precheckOf(value.precheck),
    checked_at: text(value.checked_at),
  };
}
