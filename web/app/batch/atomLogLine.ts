import { isRecord, text } from "../values";

/** What one output line of a child process means to the page. */
export type AtomLogAction =
  /** A case's data changed (a step module's progress): reload the dashboard; nothing to show. */
  | { kind: "caseProgress" }
  /** The pipeline's progress; the value is kept as it came. */
  | { kind: "progress"; progress: unknown }
  /** A case of a pipeline run is finished: show the line, reload the dashboard. */
  | { kind: "caseDone"; partyId: string | null }
  | { kind: "paused" }
  | { kind: "resumed" }
  /** A run ended with failures: show them as one error line. */
  | { kind: "failureSummary"; text: string }
  /** Anything else: the line is shown unchanged. */
  | { kind: "log" };

function parsed(rest: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(rest) };
  } catch {
    return { ok: false };
  }
}

/** "{step, or -} ×{count}：{error}" of one failure group. */
export function failureGroupText(group: unknown): string {
  const g = isRecord(group) ? group : {};
  const step = text(g.step) || "-";
  const count = g.count === undefined || g.count === null ? "" : String(g.count);
  return `${step} ×${count}：${g.error === undefined || g.error === null ? "" : String(g.error)}`;
}

// Most lines are plain output: they share one answer.
const LOG: AtomLogAction = { kind: "log" };
const P = "P".charCodeAt(0);
const C = "C".charCodeAt(0);
const R = "R".charCodeAt(0);

/** Reads one "atom:log" line. The markers are tested in a fixed order; only
 *  the exact words "PAUSED" and "RESUMED" are markers. */
export function readAtomLogLine(line: string): AtomLogAction {
  // Every marker begins with one of three capitals. Most lines are plain
  // output, many of them in Chinese: testing the first character alone
  // spares them four prefix tests, the dearest part of taking a line in.
  const first = line.charCodeAt(0);
  if (first !== P && first !== C && first !== R) return LOG;
  if (line.startsWith("PROGRESS ")) {
    const json = parsed(line.slice("PROGRESS ".length));
    if (!json.ok) return LOG;
    if (isRecord(json.value) && "party_id" in json.value) return { kind: "caseProgress" };
    return { kind: "progress", progress: json.value };
  }
  if (line.startsWith("CASE_DONE ")) {
    const json = parsed(line.slice("CASE_DONE ".length));
    const partyId = json.ok && isRecord(json.value) ? text(json.value.party_id) || null : null;
    return { kind: "caseDone", partyId };
  }
  if (line === "PAUSED") return { kind: "paused" };
  if (line === "RESUMED") return { kind: "resumed" };
  if (line.startsWith("RESULT ")) {
    const json = parsed(line.slice("RESULT ".length));
    const groups = json.ok && isRecord(json.value) ? json.value.error_groups : undefined;
    if (Array.isArray(groups) && groups.length > 0) {
      return { kind: "failureSummary", text: "[失败汇总] " + groups.map(failureGroupText).join("；") };
    }
  }
  return LOG;
}
