// What the export dialog says about an export's answer.
import { count, isRecord, text } from "../app";

export type ExportStatus = { ok: boolean; text: string };

/** The failure of an answer whose `ok` is not true: its `error`, else the fallback. */
function refused(answer: unknown): ExportStatus {
  return { ok: false, text: (isRecord(answer) && text(answer.error)) || "导出失败" };
}

/** The batch package: where it went, how many files, and its size when known. */
export function packageStatus(answer: unknown): ExportStatus {
  if (!isRecord(answer) || answer.ok !== true) return refused(answer);
  const size = answer.size_mb;
  const details = `${count(answer.count)} 个文件` + (size !== undefined && size !== null ? `，${String(size)} MB` : "");
  return { ok: true, text: `已导出：${text(answer.out)}（${details}）` };
}

/** The table export: how many tables went where, and which were missing. */
export function tablesStatus(answer: unknown): ExportStatus {
  if (!isRecord(answer) || answer.ok !== true) return refused(answer);
  const missing = Array.isArray(answer.missing) ? answer.missing.map(String) : [];
  return {
    ok: true,
    text:
      `已复制 ${count(answer.count)} 个表到 ${text(answer.out_dir)}` +
      (missing.length ? `；缺 ${missing.join("、")}` : ""),
  };
}
