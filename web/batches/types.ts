import type { RunTotals } from "../app";

export type StepKey = "extract" | "ocr" | "jurisdiction" | "complaint" | "evidence" | "checks";

/** `batch_progress_stats`: how many cases a batch has and how many passed each step. */
export interface ProgressStats {
  case_count?: number;
  steps?: Partial<Record<StepKey, number>>;
  last_run?: { started_at?: string | null; status?: string | null; totals?: RunTotals | null } | null;
}
