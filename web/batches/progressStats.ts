// The reader of `batch_progress_stats`, used by the batch view and the
// overview, so the progress rules read numbers and texts only.
import { count, isRecord, text } from "../app";
import type { ProgressStats, StepKey } from "./types";

const STEP_KEYS: readonly StepKey[] = ["extract", "ocr", "jurisdiction", "complaint", "evidence", "checks"];

/** The statistics of an answer; null for one that is no object (no statistics
 *  to show). A count that is no number reads as 0, a last run without a
 *  start time as none. */
export function progressStatsOf(value: unknown): ProgressStats | null {
  if (!isRecord(value)) return null;
  const steps: Partial<Record<StepKey, number>> = {};
  if (isRecord(value.steps)) for (const key of STEP_KEYS) steps[key] = count(value.steps[key]);
  const run = value.last_run;
  const totals = isRecord(run) && isRecord(run.totals) ? run.totals : {};
  return {
    case_count: count(value.case_count),
    steps,
    last_run: isRecord(run)
      ? {
          started_at: text(run.started_at),
          status: text(run.status),
          totals: { total: count(totals.total), ok: count(totals.ok), failed: count(totals.failed) },
        }
      : null,
  };
}
