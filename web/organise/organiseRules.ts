// The organiser chat's pure rules: message ids, the history sent with a
// request, the split of a reply's operations, the plan lines and the report
// of an apply.
import { UNKNOWN_ERROR } from "../app";
import { doneLine, fileBaseName, okCount, type ApplyResult, type OrganiseOp, type PlanAction } from "./fileOps";

/** The number of earlier messages sent as history. */
export const ORGANISE_HISTORY_WINDOW = 6;

/** Shared by every organiser dialog. */
export let organiseMsgSeq = 0;

export function newOrganiseMsgId(): string {
  organiseMsgSeq += 1;
  return `bc-${Date.now()}-${organiseMsgSeq}`;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  warnings?: string[];
  ops?: OrganiseOp[];
  plan?: PlanAction[];
  /** A reply that came for a batch no longer selected: shown, neither applied nor offered. */
  stale?: boolean;
}

export interface PendingConfirm {
  ops: OrganiseOp[];
  plan: PlanAction[];
  messageId: string;
}

/** The last messages before a request, each as {role, content}; warnings ride along as a system note. */
export function historyOf(messages: readonly ChatMessage[]): { role: string; content: string }[] {
  return messages.slice(-ORGANISE_HISTORY_WINDOW).map((m) => ({
    role: m.role,
    content: m.warnings && m.warnings.length > 0 ? `${m.content}\n（系统提示：${m.warnings.join("；")}）` : m.content,
  }));
}

export const LIST_DOMAIN = "列表";
export const FILE_DOMAIN = "文件";

/** List operations and file operations, each in the returned order; other domains in neither. */
export function splitOps(ops: readonly OrganiseOp[]): { list: OrganiseOp[]; files: OrganiseOp[] } {
  return { list: ops.filter((o) => o["域"] === LIST_DOMAIN), files: ops.filter((o) => o["域"] === FILE_DOMAIN) };
}

/** "逐文件清单：可执行 {n} 项", then the counts of the other statuses that occur. */
export function planSummary(plan: readonly PlanAction[]): string {
  const n = (status: string) => plan.filter((a) => a.status === status).length;
  let out = `逐文件清单：可执行 ${okCount(plan)} 项`;
  if (n("missing") > 0) out += ` · 无命中 ${n("missing")} 项`;
  if (n("conflict") > 0) out += ` · 冲突跳过 ${n("conflict")} 项`;
  if (n("error") > 0) out += ` · 非法 ${n("error")} 项`;
  return out;
}

export interface ActionLine {
  className: string;
  /** The line's text before its tags. */
  text: string;
  external: boolean;
  /** "源文件将被移除": an "ok" action that moves. */
  removes: boolean;
}

const STATUS_CLASSES: Record<string, string> = {
  ok: "fileops-ok",
  missing: "fileops-missing",
  conflict: "fileops-conflict",
  error: "fileops-error",
};

export function actionLine(a: PlanAction): ActionLine {
  const ok = a.status === "ok";
  const mark = ok ? (a.move ? "✂" : "⧉") : "·";
  let out = `${mark} ${a.case_name || a.case}：${a.src ? fileBaseName(a.src) : "（无文件）"}`;
  if (a.dst) out += " → " + (a.external ? a.dst : fileBaseName(a.dst));
  if (a.note) out += `（${a.note}）`;
  return {
    className: STATUS_CLASSES[a.status] ?? "fileops-error",
    text: out,
    external: a.external,
    removes: ok && a.move,
  };
}

/** The folder of a destination: the path with its last "/" and what follows removed. */
const folderOf = (dst: string) => {
  const cut = dst.lastIndexOf("/");
  return cut < 0 ? dst : dst.slice(0, cut);
};

/** The report of an apply: the counts, the folders written to, one line per error. */
export function reportLines(result: ApplyResult): string[] {
  const lines = [doneLine(result)];
  const folders: string[] = [];
  for (const d of result.detail) {
    if (!d.ok || !d.dst) continue;
    const folder = folderOf(d.dst);
    if (!folders.includes(folder)) folders.push(folder);
  }
  if (folders.length > 0) lines.push("文件实际落盘目录：" + folders.join("、"));
  for (const e of result.errors) lines.push(`✗ ${e.case} ${e.op}: ${e.error}`);
  return lines;
}

/** The report of an apply answered `ok` false: the failure first, then the report lines. */
export function failedApplyLines(error: string, result: ApplyResult): string[] {
  return [error ? "执行失败：" + error : "执行失败", ...reportLines(result)];
}

/** "解析失败：" and the error ("未知错误" when empty). */
export function parseFailure(error: string): string {
  return "解析失败：" + (error || UNKNOWN_ERROR);
}
