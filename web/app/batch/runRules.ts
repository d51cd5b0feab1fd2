import { isRecord, refusalOf, text } from "../values";
import type { RunRecord } from "./types";

/** What a whole-batch run is asked to do; every member may be absent. */
export interface RunOptions {
  limit?: number | null;
  onlyFolder?: string | null;
  folders?: readonly string[] | null;
  resume?: boolean | null;
}

/** The run state the guards read, as it stands at the moment of a call. */
export interface RunGuardState {
  /** A whole-batch run is under way, or one is being started. */
  batchRunning: boolean;
  /** The step of a single-case run under way, or null. */
  running: string | null;
  currentBatch: string | null;
}

/** Why a whole-batch run does not start, checked in this order; null when it may. */
export type RunRefusal = "busy" | "noBatch" | "empty" | null;

/** A limit counts only when it is a number other than 0 (a negative one is
 *  passed on, and the back end refuses it). */
export function limitOf(options: RunOptions): number | null {
  const limit = options.limit;
  return typeof limit === "number" && Number.isFinite(limit) && limit !== 0 ? limit : null;
}

/** An empty folder list and nothing else: there is nothing to run. Without
 *  any option at all the whole batch runs. */
function onlyAnEmptyList(options: RunOptions): boolean {
  return (
    Array.isArray(options.folders) &&
    options.folders.length === 0 &&
    !options.resume &&
    !options.onlyFolder &&
    limitOf(options) === null
  );
}

export function batchRunRefusal(state: RunGuardState, options: RunOptions): RunRefusal {
  if (state.batchRunning || state.running !== null) return "busy";
  if (!state.currentBatch) return "noBatch";
  if (onlyAnEmptyList(options)) return "empty";
  return null;
}

/** The console line that announces a run. */
export function runStartLine(label: string, batch: string, options: RunOptions): string {
  const limit = limitOf(options);
  let scope = "";
  if (Array.isArray(options.folders) && options.folders.length > 0) scope = `（${options.folders.length} 个案件）`;
  else if (limit !== null) scope = `（限 ${limit} 个）`;
  return `${label}：${batch}${scope}`;
}

/** The arguments of `run_pipeline` for a run of `batch`. */
export function pipelineArgs(batch: string, options: RunOptions) {
  const folders = Array.isArray(options.folders) && options.folders.length > 0 ? options.folders : null;
  return {
    batch,
    start: "extract",
    limit: limitOf(options),
    onlyFolder: options.onlyFolder || null,
    foldersJson: folders ? JSON.stringify(folders) : null,
    resume: options.resume ? true : null,
  };
}

/** The case folders of a run record whose status is "failed", in the record's order. */
export function failedFolders(record: RunRecord | null): string[] {
  const cases = record?.cases;
  if (!isRecord(cases)) return [];
  return Object.keys(cases).filter((folder) => {
    const entry = cases[folder];
    return isRecord(entry) && entry.status === "failed";
  });
}

/** The failure a step's answer reports although its command succeeded (an
 *  object whose `ok` is false), or null for an answer that is no failure. */
export function stepAnswerFailure(step: string, answer: unknown): string | null {
  return refusalOf(answer, `${step} 运行失败`);
}

export const EXTRACT_PROVINCE_HINT =
  "本台账无法院管辖地，法院名称/省份由「3. 管辖」生成（或直接用「跑当前案件」跑全流程）";

/** After "extract": the hint when the case was found but the ledger names no court province. */
export function extractHint(answer: unknown): string | null {
  if (!isRecord(answer)) return null;
  return text(answer.party_id) && !text(answer["法院省份"]) ? EXTRACT_PROVINCE_HINT : null;
}
