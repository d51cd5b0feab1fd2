// The rules of the backfill dialog: its tables, the target file name of a
// row, what an edit does to a row, the progress lines and the result texts.

export const BACKFILL_LOG_LIMIT = 300;

export const DOC_TYPES = [
  "授权委托书",
  "民事起诉状",
  "律师事务所所函",
  "送达地址确认书",
  "身份证",
  "身份核查",
  "营业执照",
  "借款合同",
  "还款明细",
  "催收记录",
  "其他",
] as const;

export const DOC_TYPE_SHORT_NAMES: Readonly<Record<string, string>> = {
  授权委托书: "委托书",
  民事起诉状: "诉状",
  起诉状: "诉状",
  律师事务所所函: "所函",
  所函: "所函",
  送达地址确认书: "送达地址确认书",
};

export const MATCH_METHOD_LABELS: Readonly<Record<string, string>> = {
  filename: "文件名",
  vlm: "VLM 识别",
  manual: "待人工",
  none: "未匹配",
};

export type BackfillAction = "replace" | "add";

export interface BackfillCandidate {
  party_id: string;
  party_name: string;
  reason: string;
}

export interface BackfillRow {
  file: string;
  filename: string;
  party_id: string;
  party_name: string;
  doc_type: string;
  action: BackfillAction;
  match_method: string;
  confidence: number;
  candidates: BackfillCandidate[];
  target_filename: string;
  证明事项: string;
  vlm_error?: string;
}

export interface UnmatchedScan {
  file: string;
  filename: string;
  doc_type: string;
  证明事项: string;
  vlm_error: string;
}

export interface BackfillCase {
  name: string;
  party_id: string;
}

export function matchMethodLabel(method: string): string {
  return MATCH_METHOD_LABELS[method] ?? method;
}

export function isKnownDocType(type: string): boolean {
  return (DOC_TYPES as readonly string[]).includes(type);
}

/** From the last "." to the end, dot included; empty without a dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot);
}

export function backfillTargetFilename(row: Pick<BackfillRow, "action" | "doc_type" | "filename">): string {
  if (row.action === "add") return row.filename;
  const ext = fileExtension(row.filename);
  const stem =
    DOC_TYPE_SHORT_NAMES[row.doc_type] ||
    row.doc_type ||
    (ext ? row.filename.slice(0, row.filename.length - ext.length) : row.filename);
  return stem + ext;
}

/** The row of a scan that matched no case. */
export function unmatchedRow(scan: UnmatchedScan): BackfillRow {
  return {
    file: scan.file,
    filename: scan.filename,
    party_id: "",
    party_name: "",
    doc_type: scan.doc_type && scan.doc_type !== "未知" ? scan.doc_type : "其他",
    action: "add",
    match_method: "none",
    confidence: 0,
    candidates: [],
    target_filename: scan.filename,
    证明事项: scan.证明事项,
    vlm_error: scan.vlm_error,
  };
}

/** A row after an edit of some of its cells. */
export function editRow(row: BackfillRow, change: Partial<BackfillRow>, cases: BackfillCase[]): BackfillRow {
  const next: BackfillRow = { ...row, ...change, confidence: row.confidence };
  if ("action" in change && change.action !== row.action) {
    next.target_filename = backfillTargetFilename(next);
  }
  if ("doc_type" in change && change.doc_type && next.action === "replace") {
    next.target_filename = backfillTargetFilename(next);
  }
  if ("party_id" in change && change.party_id !== row.party_id) {
    next.party_name = cases.find((c) => c.party_id === change.party_id)?.name ?? "";
    if (change.party_id) next.match_method = "manual";
  }
  return next;
}

/** The files merged into the list, without duplicates, earlier ones first. */
export function mergeFiles(files: readonly string[], chosen: readonly string[]): string[] {
  return [...new Set([...files, ...chosen])];
}

const STAGE_LABELS: Readonly<Record<string, string>> = { vlm: "VLM 识别", linkage: "联动收尾", apply: "写入" };

/** The phase text of a "PROGRESS " line, or null for any other line. */
export function phaseOf(line: string): string | null {
  if (!line.startsWith("PROGRESS ")) return null;
  let value: unknown;
  try {
    value = JSON.parse(line.slice(9));
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const p = value as Record<string, unknown>;
  const stage = typeof p.stage === "string" ? (STAGE_LABELS[p.stage] ?? "匹配") : "匹配";
  const part = (v: unknown) => (v === undefined || v === null ? "" : String(v));
  return `${stage} ${part(p.current)}/${part(p.total)}\u3000${part(p.label)}`;
}

/** The log with `lines` appended, keeping the last BACKFILL_LOG_LIMIT. */
export function appendLog(log: readonly string[], lines: readonly string[]): string[] {
  const all = log.length + lines.length > BACKFILL_LOG_LIMIT ? [...log, ...lines] : log.concat(lines);
  return all.length > BACKFILL_LOG_LIMIT ? all.slice(all.length - BACKFILL_LOG_LIMIT) : all;
}

export interface ApplySummary {
  ok: boolean;
  applied: number;
  skipped: number;
  errors: { file: string; error: string }[];
}

/** The result heading and its tone. Errors after a write are never a plain success. */
export function resultHeadline(result: ApplySummary, rows: number): { text: string; tone: "ok" | "warn" | "bad" } {
  const skipped = result.skipped > 0 ? `\u3000跳过 ${result.skipped}` : "";
  if (result.errors.length > 0) {
    if (result.applied > 0) return { text: `回填部分完成 ${result.applied}/${rows}${skipped}`, tone: "warn" };
    return { text: `回填未执行${skipped}`, tone: "warn" };
  }
  if (result.ok) return { text: `回填完成 ${result.applied}/${rows}${skipped}`, tone: "ok" };
  return { text: `回填未执行${skipped}`, tone: "bad" };
}

export function assignedCounts(rows: readonly BackfillRow[]): { assigned: number; replace: number } {
  const assigned = rows.filter((r) => r.party_id !== "");
  return { assigned: assigned.length, replace: assigned.filter((r) => r.action === "replace").length };
}

export const LOW_CONFIDENCE = 0.7;
