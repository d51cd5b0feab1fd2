import { count, isRecord, type RunRecord } from "../app";

/** Cases a resume would take up again (pending and failed) and the failed ones, from a run record. */
export function recordCounts(record: RunRecord | null): { remaining: number; failed: number } {
  const totals = isRecord(record?.totals) ? record.totals : {};
  const failed = count(totals.failed);
  return { remaining: count(totals.pending) + failed, failed };
}

const field = (value: unknown) => (value === undefined || value === null ? "" : String(value));

/** "批量处理中：2 / 4 — 李四（ocr）", or "已暂停：…" while paused. */
export function progressLine(progress: unknown, paused: boolean): string {
  const p = isRecord(progress) ? progress : {};
  return (
    (paused ? "已暂停" : "批量处理中") +
    `：${field(p.current)} / ${field(p.total)} — ${field(p.folder)}（${field(p.step)}）`
  );
}
