import { count, text, type BatchRecord } from "../app";
import type { ProgressStats, StepKey } from "./types";

/** The steps of a batch in processing order, with the matrix's and the cards' labels. */
export const STEP_COLUMNS: readonly [StepKey, string][] = [
  ["extract", "提取"],
  ["ocr", "拆分"],
  ["jurisdiction", "管辖"],
  ["complaint", "起诉状"],
  ["evidence", "证据目录"],
  ["checks", "质检"],
];

export const OVERVIEW_STEPS: readonly StepKey[] = STEP_COLUMNS.map(([key]) => key);

export const STEP_SHORT_LABELS: Record<StepKey, string> = {
  extract: "提取",
  ocr: "拆分",
  jurisdiction: "管辖",
  complaint: "起诉状",
  evidence: "证据",
  checks: "质检",
};

const SPACE = "\u3000";

/** A record whose configuration could not be read: shown, counted, never opened. */
export function isBroken(record: BatchRecord): boolean {
  return record.error !== undefined && record.error !== null;
}

/** The overview's sub-line: batches (broken ones too), their merged cases and open confirmations. */
export function overviewSummary(batches: readonly BatchRecord[], stats: ReadonlyMap<string, ProgressStats>): string {
  const sound = batches.filter((b) => !isBroken(b));
  const cases = sound.reduce((sum, b) => sum + count(stats.get(b.name)?.case_count), 0);
  const pending = sound.reduce((sum, b) => sum + count(b.pending), 0);
  return `${batches.length} 个批次 · ${cases} 个已合帙案件` + (pending > 0 ? ` · ${pending} 项待确认` : "");
}

/** A card's count line. */
export function cardCountLine(record: BatchRecord, stats: ProgressStats | undefined): string {
  const pending = count(record.pending);
  const cases = stats ? `${count(stats.case_count)} 个案件` : "统计中…";
  return cases + (pending > 0 ? `${SPACE}⚠ ${pending} 待确认` : "");
}

export interface StepChip {
  key: StepKey;
  label: string;
  title: string;
  /** "full" when every case passed the step, "part" when some did, "" otherwise. */
  state: "full" | "part" | "";
}

export function stepChips(stats: ProgressStats): StepChip[] {
  const total = count(stats.case_count);
  return OVERVIEW_STEPS.map((key) => {
    const n = count(stats.steps?.[key]);
    const short = STEP_SHORT_LABELS[key];
    const state = total > 0 && n >= total ? "full" : n > 0 ? "part" : "";
    return { key, label: `${short} ${n}/${total}`, title: `${short}：${n}/${total}`, state };
  });
}

/** The card's last-run line (month, day, hour and minute, done and failed counts), or null without a last run. */
export function cardLastRunLine(stats: ProgressStats): string | null {
  const run = stats.last_run;
  const started = text(run?.started_at);
  if (!started) return null;
  const totals = run?.totals ?? {};
  const failed = count(totals.failed);
  return (
    "上次 " +
    started.replace("T", " ").slice(5, 16) +
    `${SPACE}完成 ${count(totals.ok)}/${count(totals.total)}` +
    (failed > 0 ? `${SPACE}失败 ${failed}` : "")
  );
}
