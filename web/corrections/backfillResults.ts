// Checking readers of the backfill answers: the plan (its rows, unmatched
// scans made rows, and conflicts) and the result of a write.
import { count, isRecord, text } from "../app";
import {
  unmatchedRow,
  type ApplySummary,
  type BackfillAction,
  type BackfillCandidate,
  type BackfillRow,
} from "./backfillRules";

export interface BackfillPlan {
  ok: boolean;
  error: string;
  rows: BackfillRow[];
  conflicts: { file: string; warning: string }[];
}

export interface LinkageEntry {
  evidenceOk: boolean;
  evidenceError: string;
  precheckStatus: string;
  missing: string[];
}

export interface BackfillResult extends ApplySummary {
  linkage: { caseId: string; entry: LinkageEntry }[];
  linkageError: string;
  hasLinkage: boolean;
}

function list(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}

function candidateOf(value: Record<string, unknown>): BackfillCandidate {
  return { party_id: text(value.party_id), party_name: text(value.party_name), reason: text(value.reason) };
}

function rowOf(value: Record<string, unknown>): BackfillRow | null {
  const file = text(value.file);
  if (!file) return null;
  const action: BackfillAction = value.action === "replace" ? "replace" : "add";
  const confidence = typeof value.confidence === "number" && Number.isFinite(value.confidence) ? value.confidence : 0;
  const row: BackfillRow = {
    file,
    filename: text(value.filename) || file.slice(file.lastIndexOf("/") + 1),
    party_id: text(value.party_id),
    party_name: text(value.party_name),
    doc_type: text(value.doc_type),
    action,
    match_method: text(value.match_method) || "none",
    confidence,
    candidates: list(value.candidates).map(candidateOf),
    target_filename: text(value.target_filename),
    证明事项: text(value.证明事项),
  };
  if (text(value.vlm_error)) row.vlm_error = text(value.vlm_error);
  return row;
}

/** The plan, with `ok` false kept (the dialog shows its error); null for another shape. */
export function backfillPlanOf(value: unknown): BackfillPlan | null {
  if (!isRecord(value)) return null;
  const ok = value.ok !== false;
  const rows = list(value.plan)
    .map(rowOf)
    .filter((r): r is BackfillRow => r !== null);
  for (const u of list(value.unmatched)) {
    const file = text(u.file);
    if (!file) continue;
    rows.push(
      unmatchedRow({
        file,
        filename: text(u.filename) || file.slice(file.lastIndexOf("/") + 1),
        doc_type: text(u.doc_type),
        证明事项: isRecord(u.vlm) ? text(u.vlm.证明事项) : "",
        vlm_error: text(u.vlm_error),
      }),
    );
  }
  const conflicts = list(value.conflicts).map((c) => ({ file: text(c.file), warning: text(c.warning) }));
  return { ok, error: text(value.error), rows, conflicts };
}

function linkageOf(value: Record<string, unknown>): LinkageEntry {
  const evidence = isRecord(value.evidence_dir) ? value.evidence_dir : {};
  const precheck = isRecord(value.precheck) ? value.precheck : {};
  return {
    evidenceOk: evidence.ok === true,
    evidenceError: text(evidence.error),
    precheckStatus: text(precheck.status),
    missing: Array.isArray(precheck.missing) ? precheck.missing.map(text).filter((m) => m !== "") : [],
  };
}

export function backfillResultOf(value: unknown): BackfillResult | null {
  if (!isRecord(value)) return null;
  const errors = list(value.errors).map((e) => ({ file: text(e.file), error: text(e.error) }));
  const linkage = isRecord(value.linkage) ? value.linkage : {};
  return {
    ok: value.ok === true,
    applied: count(value.applied),
    skipped: count(value.skipped),
    errors,
    hasLinkage: Object.keys(linkage).length > 0,
    linkageError: text(linkage._error),
    linkage: Object.entries(linkage)
      .filter(([key, entry]) => key !== "_error" && isRecord(entry))
      .map(([caseId, entry]) => ({ caseId, entry: linkageOf(entry as Record<string, unknown>) })),
  };
}
