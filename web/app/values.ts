// Readers for values that come from outside (command results, stored text):
// they test what they read instead of trusting a declared type.

/** A member that should be text; anything else counts as empty. */
export function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A plain JSON object (not null, not an array). */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** A whole number that should be a count; anything else counts as 0. */
export function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** What the back end puts in the failure of a run that a stop ended (a
 *  module may wrap it in its own words). */
export const STOPPED = "已停止";

/** Whether a run's failure (a rejection of any kind) says a stop ended it. */
export function isStopped(error: unknown): boolean {
  return String(error).includes(STOPPED);
}

/** The failure an answer reports although its command succeeded (an object
 *  whose `ok` is false): its `error`, else `fallback`; null for any other answer. */
export function refusalOf(answer: unknown, fallback: string): string | null {
  if (!isRecord(answer) || answer.ok !== false) return null;
  return text(answer.error) || fallback;
}

/** The failure of an answer that must confirm its work (`ok` true): its
 *  `error`, else `fallback`; null when it confirms. */
export function unconfirmedOf(answer: unknown, fallback: string): string | null {
  if (isRecord(answer) && answer.ok === true) return null;
  return (isRecord(answer) && text(answer.error)) || fallback;
}
