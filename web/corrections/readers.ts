// Checking readers of the correction commands' answers: each gives its typed
// record, or null when the answer is not of that shape. An answer whose `ok`
// is false is no result either: `failureOf` gives its text first.
import { count, isRecord, refusalOf, text, UNKNOWN_ERROR } from "../app";
import type {
  AdjustChatMessage,
  AdjustOperation,
  AdjustRule,
  ApplyAdjustResult,
  ChatAdjustResult,
  ImportRulesResult,
  SplitBatchReport,
} from "./types";

/** The failure an answer reports with `ok` false: its error, else "未知错误". */
export function failureOf(answer: unknown): string | null {
  return refusalOf(answer, UNKNOWN_ERROR);
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function operations(value: unknown): AdjustOperation[] {
  return Array.isArray(value) ? (value.filter(isRecord) as AdjustOperation[]) : [];
}

export function chatResultOf(value: unknown): ChatAdjustResult | null {
  if (!isRecord(value) || failureOf(value) !== null) return null;
  return {
    reply: text(value.reply),
    operations: operations(value.operations),
    warnings: texts(value.warnings),
    preview: value.preview,
  };
}

function splitReportOf(value: unknown): SplitBatchReport | null {
  if (!isRecord(value)) return null;
  const errors = Array.isArray(value.errors)
    ? value.errors.filter(isRecord).map((e) => ({ party_id: text(e.party_id), err: text(e.err) }))
    : [];
  return {
    executed: Array.isArray(value.executed) ? value.executed : [],
    skipped: Array.isArray(value.skipped) ? value.skipped : [],
    errors,
  };
}

export function applyResultOf(value: unknown): ApplyAdjustResult | null {
  if (!isRecord(value) || failureOf(value) !== null) return null;
  return {
    ...value,
    applied: count(value.applied),
    total_rules: count(value.total_rules),
    warnings: texts(value.warnings),
    split_batch_report: splitReportOf(value.split_batch_report),
  };
}

/** The rules of a rule list; an absent list is an empty one. */
export function rulesOf(value: unknown): AdjustRule[] | null {
  if (!isRecord(value) || failureOf(value) !== null) return null;
  if (value.rules === undefined) return [];
  if (!Array.isArray(value.rules)) return null;
  return value.rules
    .filter(isRecord)
    .map((r) => ({ ...r, id: typeof r.id === "string" ? r.id : String(r.id ?? ""), source: text(r.source) }));
}

export function exportedOf(value: unknown): number | null {
  if (!isRecord(value) || failureOf(value) !== null) return null;
  return count(value.exported);
}

export function importResultOf(value: unknown): ImportRulesResult | null {
  if (!isRecord(value) || failureOf(value) !== null) return null;
  return { imported: count(value.imported), total_rules: count(value.total_rules), warnings: texts(value.warnings) };
}

function messageOf(value: unknown): AdjustChatMessage | null {
  if (!isRecord(value)) return null;
  if (value.role !== "user" && value.role !== "assistant") return null;
  const message: AdjustChatMessage = {
    id: text(value.id),
    role: value.role,
    content: text(value.content),
    timestamp: count(value.timestamp),
  };
  const ops = operations(value.operations);
  if (ops.length > 0) message.operations = ops;
  const warnings = texts(value.warnings);
  if (warnings.length > 0) message.warnings = warnings;
  return message;
}

/** The messages of a loaded chat memory: its `messages` when that is a list. */
export function historyOf(value: unknown): AdjustChatMessage[] | null {
  if (!isRecord(value) || !Array.isArray(value.messages)) return null;
  return value.messages.map(messageOf).filter((m): m is AdjustChatMessage => m !== null);
}
