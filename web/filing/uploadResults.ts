// The cloud uploads' answers as the filing panel reads them, its result line
// and its console lines. An upload that answers ok but failed some files or
// cases is not a success: it shows in red and logs an error.
import { count, isRecord, text, failureText } from "../app";
import type { LogLine } from "./panelTexts";

export interface UploadResult {
  ok: boolean;
  /** Set for the upload of one case; a batch upload names none. */
  partyId: string | null;
  uploaded: number;
  failed: number;
  success: number;
  total: number;
  uploadedFiles: number;
  skipped: number;
  error: string;
  logPath: string;
}

/** Any answer as an upload result: a shape that is no result object counts as a failure without a text. */
export function uploadResultOf(value: unknown): UploadResult {
  const r = isRecord(value) ? value : {};
  return {
    ok: r.ok === true,
    partyId: "party_id" in r ? String(r.party_id ?? "") : null,
    uploaded: count(r.uploaded),
    failed: count(r.failed),
    success: count(r.success),
    total: count(r.total),
    uploadedFiles: count(r.uploaded_files),
    skipped: count(r.skipped),
    error: text(r.error),
    logPath: text(r.log_path),
  };
}

export function failedUpload(error: string): UploadResult {
  return { ...uploadResultOf(null), error };
}

export interface ResultLine {
  text: string;
  ok: boolean;
}

export function uploadResultLine(r: UploadResult): ResultLine {
  if (!r.ok) return { text: `✗ ${r.error || "上传失败"}`, ok: false };
  const whole = r.failed === 0;
  const mark = whole ? "✓" : "✗";
  if (r.partyId !== null) return { text: `${mark} ${r.partyId}：成功 ${r.uploaded}，失败 ${r.failed}`, ok: whole };
  const files = `${r.uploadedFiles} 个文件`;
  return whole
    ? { text: `✓ 成功 ${r.success}/${r.total} 案，${files}`, ok: true }
    : { text: `✗ 成功 ${r.success}/${r.total} 案，失败 ${r.failed} 案，${files}`, ok: false };
}

export function caseUploadStartLine(partyId: string): string {
  return `开始云端上传：案件 ${partyId}`;
}

export function batchUploadStartLine(batch: string): string {
  return `开始批量云端上传：批次 ${batch}`;
}

export function caseUploadEndLine(r: UploadResult): LogLine {
  if (!r.ok) return { text: `云端上传失败：${failureText(r.error)}`, variant: "error" };
  if (r.failed > 0) return { text: `云端上传未完成：成功 ${r.uploaded} 个文件，失败 ${r.failed} 个`, variant: "error" };
  return { text: `云端上传完成：成功 ${r.uploaded} 个文件`, variant: "success" };
}

export function batchUploadEndLine(r: UploadResult): LogLine {
  if (r.ok && r.failed === 0) {
    return {
      text: `批量云端上传完成：成功 ${r.success} / ${r.total} 案，共 ${r.uploadedFiles} 个文件`,
      variant: "success",
    };
  }
  return { text: `批量云端上传结束：成功 ${r.success}，失败 ${r.failed}，跳过 ${r.skipped}`, variant: "error" };
}
