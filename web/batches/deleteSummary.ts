import { isRecord, text } from "../app";

/** The manager's line after a delete: what went, named by the module's answer
 *  (the name that was asked for when the answer names none). */
export function deleteSummary(result: unknown, asked: string): string {
  const r = isRecord(result) ? result : {};
  const parts = ["已删除配置"];
  if (Array.isArray(r.deleted_rules) && r.deleted_rules.length > 0) {
    parts.push(r.deleted_rules.length + " 个规则/审计文件");
  }
  const output = text(r.deleted_output);
  if (output) parts.push("输出目录 " + output);
  return "批次「" + (text(r.name) || asked) + "」" + parts.join("、");
}
