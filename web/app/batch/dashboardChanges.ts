// The page's copy of a batch's dashboard kept up by the back end's changes
// (`inspect_dashboard_changes`): each answer is either the whole dashboard
// or an edit of the copy the page holds, made of three forms:
//   {value: v}                       the value replaced whole
//   {keys: {k: edit | null}}         an object whose listed keys changed (null: gone)
//   {length: n, rows: [[i, row]…]}   a list cut or grown to n, those rows replaced
// The copy is never changed in place: what an edit leaves alone keeps its
// identity, so the views over it redraw only what changed.
import { isRecord } from "../values";
import type { Dashboard } from "./types";

/** The key of a whole `inspect_dashboard` answer that names its version. */
const VERSION_KEY = "dashboard_version";

/** A dashboard as the page holds it, with the version under which the back
 *  end keeps what it needs to send the changes (null: none). */
export interface HeldDashboard {
  dashboard: Dashboard;
  version: string | null;
}

/** The copy a whole `inspect_dashboard` answer gives: the answer without its version. */
export function wholeDashboard(answer: Dashboard): HeldDashboard {
  if (!isRecord(answer) || typeof answer[VERSION_KEY] !== "string") return { dashboard: answer, version: null };
  const { [VERSION_KEY]: version, ...dashboard } = answer;
  return { dashboard, version: version as string };
}

/** The copy after an `inspect_dashboard_changes` answer to `held`; null when
 *  the answer is none of its shapes or does not fit the copy. */
export function dashboardAfter(held: HeldDashboard, answer: unknown): HeldDashboard | null {
  if (!isRecord(answer) || typeof answer.version !== "string") return null;
  const version = answer.version;
  if ("dashboard" in answer) return isRecord(answer.dashboard) ? { dashboard: answer.dashboard, version } : null;
  if (held.version === null || answer.since !== held.version) return null;
  if (answer.changes === null) return { dashboard: held.dashboard, version };
  const next = applyEdit(held.dashboard, answer.changes);
  return next !== MISFIT && isRecord(next) ? { dashboard: next, version } : null;
}

const MISFIT = Symbol("misfit");

/** `value` with `edit` applied, or MISFIT when the edit is of no known form
 *  or names rows or keys the value does not have. */
export function applyEdit(value: unknown, edit: unknown): unknown {
  if (!isRecord(edit)) return MISFIT;
  if ("value" in edit) return edit.value;
  if (isRecord(edit.keys)) return applyKeys(value, edit.keys);
  if (Array.isArray(edit.rows) && typeof edit.length === "number") return applyRows(value, edit.length, edit.rows);
  return MISFIT;
}

function applyKeys(value: unknown, keys: Record<string, unknown>): unknown {
  if (!isRecord(value)) return MISFIT;
  const next: Record<string, unknown> = { ...value };
  for (const [key, edit] of Object.entries(keys)) {
    if (edit === null) {
      delete next[key];
      continue;
    }
    const changed = applyEdit(value[key], edit);
    if (changed === MISFIT) return MISFIT;
    // A key such as "__proto__" is a key like any other in a dashboard.
    Object.defineProperty(next, key, { value: changed, enumerable: true, writable: true, configurable: true });
  }
  return next;
}

function applyRows(value: unknown, length: number, rows: unknown[]): unknown {
  if (!Array.isArray(value) || !Number.isInteger(length) || length < 0) return MISFIT;
  const next: unknown[] = value.slice(0, length);
  let added = 0;
  for (const entry of rows) {
    if (!Array.isArray(entry) || entry.length !== 2) return MISFIT;
    const [at, row] = entry as [unknown, unknown];
    if (typeof at !== "number" || !Number.isInteger(at) || at < 0 || at >= length) return MISFIT;
    if (at >= next.length && at !== next.length) return MISFIT;
    if (at >= value.length) added += 1;
    next[at] = row;
  }
  // Every row past the old end must have come with the edit, in order.
  return next.length === length && added === Math.max(0, length - value.length) ? next : MISFIT;
}
