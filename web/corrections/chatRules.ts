// The correction chat's rules that need no view: message ids, the history
// sent with a request, what is saved, the pending buttons, the rules panel's
// texts and the messages an apply or an import adds.
import { GLOBAL_BATCH } from "../app/api";
import type { AdjustChatMessage, AdjustOperation, ApplyAdjustResult, ImportRulesResult } from "./types";

export const ADJUST_HISTORY_WINDOW = 6;
export const SAVED_MESSAGES = 20;
export const SAVE_QUIET_MS = 500;
export const PENDING_NOTE = "已生成以下操作，请确认后应用。";
const SPLIT_TYPES = new Set(["拆分合并", "拆分抽页"]);

let adjustMsgSeq = 0;

/** "td-" + the time in ms + "-" + a counter shared by every chat of the page. */
export function newAdjustMsgId(now: number = Date.now()): string {
  adjustMsgSeq += 1;
  return `td-${now}-${adjustMsgSeq}`;
}

export function newMessage(
  role: AdjustChatMessage["role"],
  content: string,
  extra: { operations?: AdjustOperation[]; warnings?: string[] } = {},
): AdjustChatMessage {
  const message: AdjustChatMessage = { id: newAdjustMsgId(), role, content, timestamp: Date.now() };
  if (extra.operations && extra.operations.length > 0) message.operations = extra.operations;
  if (extra.warnings && extra.warnings.length > 0) message.warnings = extra.warnings;
  return message;
}

/** The JSON text of the last few messages before a request, as role and content. */
export function historyJson(before: readonly AdjustChatMessage[]): string {
  return JSON.stringify(before.slice(-ADJUST_HISTORY_WINDOW).map((m) => ({ role: m.role, content: m.content })));
}

/** The JSON text a save sends: the last 20 messages. */
export function savedJson(messages: readonly AdjustChatMessage[]): string {
  return JSON.stringify(messages.slice(-SAVED_MESSAGES));
}

export function hasSplit(ops: readonly AdjustOperation[]): boolean {
  return ops.some((op) => SPLIT_TYPES.has(String(op.type)));
}

export function mainApplyLabel(ops: readonly AdjustOperation[], applying: boolean): string {
  if (applying) return "应用中…";
  return hasSplit(ops) ? "应用（仅当前案件）" : "应用此操作";
}

export function rulesHeading(batch: string, count: number): string {
  return batch === GLOBAL_BATCH ? `全局调整规则（${count} 条）` : `批次「${batch}」调整规则（${count} 条）`;
}

export const GLOBAL_RULES_HINT = "所有批次生效 · 批次规则优先 · 全局规则重跑合帙/生成时生效";

export function clearConfirmText(batch: string, count: number): string {
  const scope = batch === GLOBAL_BATCH ? "全局的全部" : `批次「${batch}」的全部`;
  return `清空${scope} ${count} 条调整规则？`;
}

export function exportFileName(batch: string, domain: string): string {
  return `${batch}-${domain}-规则.yaml`;
}

export const RULES_FILTERS = [{ name: "YAML", extensions: ["yaml", "yml"] }];
export const IMPORT_MODE_QUESTION =
  "「确定」= 替换模式（清空现有规则后导入）\n「取消」= 合并模式（与现有规则按键合并）";

function warningLines(warnings: readonly string[]): string | null {
  return warnings.length > 0 ? warnings.map((w) => "⚠ " + w).join("\n") : null;
}

/** The texts of the messages a successful apply adds, in order. */
export function applyMessages(result: ApplyAdjustResult, note: string): string[] {
  const out = [note];
  const report = result.split_batch_report;
  if (report) {
    let line = `批量拆分：成功 ${report.executed.length} 案件，跳过 ${report.skipped.length} 案件`;
    if (report.errors.length > 0) {
      line += "\n明细：" + report.errors.map((e) => `${e.party_id}: ${e.err}`).join("；");
    }
    out.push(line);
  }
  const warns = warningLines(result.warnings);
  if (warns) out.push(warns);
  return out;
}

export function importMessages(result: ImportRulesResult, mode: "replace" | "merge"): string[] {
  const name = mode === "replace" ? "替换" : "合并";
  const out = [`已导入 ${result.imported} 条规则（${name}模式），当前共 ${result.total_rules} 条`];
  const warns = warningLines(result.warnings);
  if (warns) out.push(warns);
  return out;
}

/** The one path of an open dialog's answer, or null (nothing, or several). */
export function onePath(answer: unknown): string | null {
  const path = Array.isArray(answer) ? (answer.length === 1 ? answer[0] : null) : answer;
  return typeof path === "string" && path !== "" ? path : null;
}
