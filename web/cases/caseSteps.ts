// The six processing steps of a case as the pipeline view shows them, and
// the views of the case workspace. The step names belong to the run
// operations, which run them.
import type { CaseStep } from "../app";

export type { CaseStep };

/** What the enable and done rules read of a case tab and its dashboard row. */
export interface CaseFacts {
  folder: string | null;
  partyId: string | null;
  hasIndex: boolean;
  hasDocx: boolean;
  hasEvidence: boolean;
  hasChecks: boolean;
  hasJurisdiction: boolean;
}

interface StepRule {
  key: CaseStep;
  label: string;
  enabled: (c: CaseFacts) => boolean;
  done: (c: CaseFacts) => boolean;
}

export const CASE_STEPS: readonly StepRule[] = [
  { key: "extract", label: "1. 提取", enabled: (c) => !!c.folder, done: (c) => !!c.partyId },
  { key: "ocr", label: "2. 拆分", enabled: (c) => !!c.partyId, done: (c) => c.hasIndex },
  { key: "jurisdiction", label: "3. 管辖", enabled: (c) => c.hasIndex, done: (c) => c.hasJurisdiction },
  { key: "complaint", label: "4. 起诉状", enabled: (c) => c.hasIndex, done: (c) => c.hasDocx },
  { key: "evidence_dir", label: "5. 证据目录", enabled: (c) => c.hasIndex, done: (c) => c.hasEvidence },
  { key: "checks", label: "6. 质检", enabled: (c) => c.hasDocx, done: (c) => c.hasChecks },
];

export interface StepState {
  key: CaseStep;
  label: string;
  enabled: boolean;
  done: boolean;
}

export function stepStates(facts: CaseFacts): StepState[] {
  return CASE_STEPS.map((s) => ({ key: s.key, label: s.label, enabled: s.enabled(facts), done: s.done(facts) }));
}

/** A step button can be clicked when its step is enabled and nothing runs. */
export function stepClickable(step: StepState, running: string | null, batchRunning: boolean): boolean {
  return step.enabled && running === null && !batchRunning;
}

export type CaseViewKey = "pipeline" | "basic" | "files" | "jurisdiction" | "complaint" | "evidence" | "checks";

export const CASE_VIEW_ORDER: readonly CaseViewKey[] = [
  "pipeline",
  "basic",
  "files",
  "jurisdiction",
  "complaint",
  "evidence",
  "checks",
];

export const VIEW_LABELS: Record<CaseViewKey, string> = {
  pipeline: "流水线",
  basic: "案件信息",
  files: "案件材料",
  jurisdiction: "管辖",
  complaint: "起诉状",
  evidence: "证据目录",
  checks: "质检",
};
