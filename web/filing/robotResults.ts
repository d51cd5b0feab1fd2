// Checking readers of the robot's answers that the filing views use. Each
// turns the command's result into a typed value, or null for a shape that
// cannot be its answer.
import { count, isRecord, text } from "../app";

/** A site action or a manual mark: `ok` true is the only success. */
export interface SiteActionResult {
  ok: boolean;
  error: string;
  /** `sync-status` only: false when the site does not list the case. */
  found: boolean | null;
  goneConfirmed: boolean;
}

export function siteActionResultOf(value: unknown): SiteActionResult | null {
  if (!isRecord(value)) return null;
  return {
    ok: value.ok === true,
    error: text(value.error),
    found: typeof value.found === "boolean" ? value.found : null,
    goneConfirmed: value.gone_confirmed === true,
  };
}

/** A signal to a waiting robot: refused only by an explicit `ok` false (a
 *  robot that waits for nothing refuses the signal). */
export interface SignalResult {
  ok: boolean;
  error: string;
}

export function signalResultOf(value: unknown): SignalResult | null {
  if (!isRecord(value)) return null;
  return { ok: value.ok !== false, error: text(value.error) };
}

/** The end of a run for one case. */
export interface FileRunResult {
  ok: boolean;
  stage: string;
  error: string;
  /** The robot left the draft at the preview (a stop), only when it says so. */
  stopped: boolean;
}

export function fileRunResultOf(value: unknown): FileRunResult | null {
  if (!isRecord(value)) return null;
  return {
    ok: value.ok === true,
    stage: text(value.stage),
    error: text(value.error),
    stopped: value.submitted === false,
  };
}

export interface FileBatchError {
  partyId: string;
  err: string;
}

/** The end of a run over a list of cases. `ok` false with an `error` is a
 *  run that failed as a whole (a failed login, say) before its counts mean anything. */
export interface FileBatchResult {
  failedWhole: string | null;
  /** `ok` false: the run reports a failure even when its counts show none. */
  refused: boolean;
  success: number;
  failed: number;
  skipped: number;
  errors: FileBatchError[];
}

export function fileBatchResultOf(value: unknown): FileBatchResult | null {
  if (!isRecord(value)) return null;
  const errors = Array.isArray(value.errors) ? value.errors.filter(isRecord) : [];
  return {
    failedWhole: value.ok === false && text(value.error) ? text(value.error) : null,
    refused: value.ok === false,
    success: count(value.success),
    failed: count(value.failed),
    skipped: count(value.skipped),
    errors: errors.map((e) => ({ partyId: String(e.party_id ?? ""), err: text(e.err) })),
  };
}

/** The court-site settings, as far as the panel reads them; null also for a refused read. */
export interface RpaSettings {
  headless: boolean;
}

export function rpaSettingsOf(value: unknown): RpaSettings | null {
  if (!isRecord(value) || value.ok === false) return null;
  return { headless: value.headless === true };
}
