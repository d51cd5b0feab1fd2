// The texts and the two small functions of the case-table correction views.
import type { AdjustOperation } from "./types";

export type TableDomain = "basic" | "element" | "case";

/** "空" for null, absent or empty text; anything else as text. */
export function displayCellValue(value: unknown): string {
  if (value === null || value === undefined || value === "") return "空";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

/** One line for a 改值 operation or rule; any other type by its name. */
export function describeTableOp(op: AdjustOperation): string {
  if (op.type !== "改值") return String(op.type ?? "");
  const who = op.party_id === "*" ? "全部案件" : op.party_id || "?案件";
  const column = op.column || "?列";
  return `${who} ${column}: ${displayCellValue(op.old)} → ${displayCellValue(op.value)}`;
}

const LEAD = "用自然语言描述修改，例如：";

export const TABLE_ADJUST_HINTS: Record<TableDomain, string> = {
  basic: LEAD + "把 P1A2B3C4D5E6 的联系电话改成 13900001111 / 把 P6E5D4C3B2A1 的住址改成 XX省XX市XX区XX路1号",
  element: LEAD + "把 P1A2B3C4D5E6 的逾期本金改成 12345.67 / 把全部案件的借款日期改成 2024-01-15",
  case: LEAD + "把 P1A2B3C4D5E6 的案由改成 追偿权纠纷 / 把 P1A2B3C4D5E6 的管辖法院改成 XX省XX市XX县人民法院",
};

export const GLOBAL_TABLE_ADJUST_HINT =
  "全局模式：用自然语言描述要固化的值，例如：把 P1A2B3C4D5E6 的联系电话改成 13900001111" +
  "（对所有批次生效，批次规则优先；重跑合帙后写入各批次三表）";

export const TABLE_APPLY_NOTES: Record<TableDomain, string> = {
  basic: "已应用 {applied} 项改值。案件信息（被告/原告信息）被起诉状消费，重跑起诉状后体现在文书中。",
  element:
    "已应用 {applied} 项改值。要素信息影响立案匹配；注意：起诉状金额直接读台账，如需改起诉状金额请用「起诉状微调」。",
  case: "已应用 {applied} 项改值。案由影响叙事式起诉状（重跑生效）；法院省份/名称用于立案登记；起诉状受诉法院来自管辖分析结果，改本表不影响。",
};

export const NO_BATCH_TEXT =
  "未选择批次（全局配置模式）：三表数据在批次内展示，此处维护全局调整规则--所有批次生效，批次规则优先";

export function tableApplyNote(domain: TableDomain, applied: number): string {
  return TABLE_APPLY_NOTES[domain].replace("{applied}", String(applied));
}
