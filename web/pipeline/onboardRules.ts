// The onboarding wizard's pure rules: the log it keeps, the phase lines, the
// counts of its number inputs and the clashes with existing names.
import { isRecord, isStopped, STOPPED, type ConfirmItem } from "../app";

/** The number of output lines the wizard keeps. */
export const ONBOARD_LOG_LIMIT = 500;

export const DEFAULT_ROUNDS = 3;
export const DEFAULT_SAMPLE_CASES = 2;

const PHASE_TAG = "[onboard]";

/** The phase text of a line that begins with the tag (maybe empty); null for any other line. */
export function stripOnboardPrefix(line: string): string | null {
  if (!line.startsWith(PHASE_TAG)) return null;
  return line.slice(PHASE_TAG.length).replace(/^\s+/, "");
}

/** The log with one more line, cut to its last ONBOARD_LOG_LIMIT lines. */
export function appendLogLine(log: readonly string[], line: string): string[] {
  const next = [...log, line];
  return next.length > ONBOARD_LOG_LIMIT ? next.slice(next.length - ONBOARD_LOG_LIMIT) : next;
}

/** A number input's text as a count: 0 or no number gives the default. */
export function countInput(value: string, fallback: number): number {
  const n = Number(value);
  return value.trim() === "" || !Number.isFinite(n) || n === 0 ? fallback : n;
}

export interface Names {
  packageName: string;
  batchName: string;
}

/** The batch the run will set up: the batch name, else the package name (both trimmed). */
export function effectiveBatchName({ packageName, batchName }: Names): string {
  return batchName.trim() || packageName.trim();
}

export interface Clashes {
  profile: boolean;
  batch: boolean;
}

export function clashesOf(names: Names, profiles: readonly string[], batches: readonly string[]): Clashes {
  const pkg = names.packageName.trim();
  const batch = effectiveBatchName(names);
  return { profile: pkg !== "" && profiles.includes(pkg), batch: batch !== "" && batches.includes(batch) };
}

/** The profile names of a `list_profiles` answer; none when it carries no list. */
export function profileNames(answer: unknown): string[] {
  const list = isRecord(answer) ? answer.profiles : null;
  return Array.isArray(list) ? list.filter((n): n is string => typeof n === "string") : [];
}

/** The batch names of a `list_batches` answer. */
export function batchNames(answer: unknown): string[] {
  const list = isRecord(answer) ? answer.batches : null;
  if (!Array.isArray(list)) return [];
  return list.flatMap((b) => (isRecord(b) && typeof b.name === "string" ? [b.name] : []));
}

/** A business-rule question the onboarding left open. */
export type PendingConfirm = ConfirmItem;

/** What an onboarding run answers; every member may be missing. */
export interface OnboardResult {
  ok?: boolean;
  batch_name?: string;
  rounds_used?: number;
  trial?: { success?: number; total?: number };
  taizhang_coverage?: string;
  residual_count?: number;
  residual?: unknown;
  notes?: unknown;
  report_path?: string;
  pending_confirms?: unknown;
  /** Why the run did not finish its work, when `ok` is false. */
  error?: unknown;
  [key: string]: unknown;
}

export function pendingOf(result: OnboardResult): PendingConfirm[] {
  return Array.isArray(result.pending_confirms) ? result.pending_confirms.filter(isRecord) : [];
}

/** The rejection of a run as the form's error line. */
export function runFailureText(error: unknown): string {
  return isStopped(error) ? "接入" + STOPPED : String(error);
}
