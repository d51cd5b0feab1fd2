import { count, isRecord, text, type RunErrorGroup, type RunRecord } from "../app";
import { STEP_COLUMNS } from "./overviewRules";
import type { ProgressStats, StepKey } from "./types";

const SPACE = "\u3000";

/** The title line of the last run: start time, mode, done and failed counts. */
export function runRecordTitle(record: RunRecord): string {
  const totals = isRecord(record.totals) ? record.totals : {};
  const started = text(record.started_at).replace("T", " ").slice(0, 19);
  return (
    `上次运行${SPACE}${started}${SPACE}模式 ${text(record.mode)}` +
    `${SPACE}完成 ${count(totals.ok)}/${count(totals.total)}${SPACE}失败 ${count(totals.failed)}`
  );
}

/** The failure groups of a record, or none when the key is missing or no list. */
export function errorGroupsOf(record: RunRecord): RunErrorGroup[] {
  const groups = record.error_groups;
  return Array.isArray(groups) ? groups.filter(isRecord) : [];
}

/** A group's folders (texts only); none when the key is missing. */
export function sampleFolders(group: RunErrorGroup): string[] {
  return Array.isArray(group.folders_sample) ? group.folders_sample.filter((f) => typeof f === "string") : [];
}

/** "{step, or -} ×{count}：{error}" of one group's button. */
export function errorGroupLabel(group: RunErrorGroup): string {
  const n = group.count === undefined || group.count === null ? "" : String(group.count);
  const error = group.error === undefined || group.error === null ? "" : String(group.error);
  return `${text(group.step) || "-"} ×${n}：${error}`;
}

export interface MatrixCell {
  key: StepKey;
  label: string;
  /** "n/case_count". */
  ratio: string;
  /** Filled part of the bar in percent, to the nearest whole number. */
  percent: number;
}

export function progressMatrix(stats: ProgressStats): MatrixCell[] {
  const total = count(stats.case_count);
  return STEP_COLUMNS.map(([key, label]) => {
    const n = count(stats.steps?.[key]);
    return { key, label, ratio: `${n}/${total}`, percent: total > 0 ? Math.round((n * 100) / total) : 0 };
  });
}
