// The filing panel's console lines and its question before a direct submit.
import { failureText } from "../app";
import type { FileBatchResult, FileRunResult } from "./robotResults";

export type LogVariant = "default" | "success" | "error" | "log";
export interface LogLine {
  text: string;
  variant: LogVariant;
}

export interface RunMode {
  submit: boolean;
  visible: boolean;
}

function describe({ submit, visible }: RunMode): string {
  return `${submit ? "直接提交（跳过预览确认）" : "预览屏确认后提交"}，${visible ? "可视化" : "后台静默"}`;
}

export function directSubmitQuestion(n: number): string {
  return `将真实提交 ${n} 案到人民法院在线服务网（法律动作，提交后不可撤回；勾选直接提交=跳过预览确认）。确认继续？`;
}

export function singleStartLine(label: string, mode: RunMode): string {
  return `开始 RPA 立案（${label}，${describe(mode)}）`;
}

export function listStartLine(label: string, n: number, mode: RunMode): string {
  return `开始 RPA 批量立案（${label} ${n} 案，${describe(mode)}）`;
}

export function singleEndLine(result: FileRunResult | null): LogLine {
  if (result?.ok && result.stopped) {
    return { text: `RPA 立案已停止（${result.stage}，未提交，站点保留待提交草稿）`, variant: "log" };
  }
  if (result?.ok) return { text: `RPA 立案完成（${result.stage}）`, variant: "success" };
  return { text: `RPA 立案失败：${failureText(result?.error ?? "")}`, variant: "error" };
}

export function listEndLines(result: FileBatchResult | null): LogLine[] {
  const r = result ?? { failedWhole: null, refused: false, success: 0, failed: 0, skipped: 0, errors: [] };
  if (r.failedWhole !== null) return [{ text: `RPA 批量立案失败：${r.failedWhole}`, variant: "error" }];
  return [
    {
      text: `RPA 批量立案：成功 ${r.success}，失败 ${r.failed}，预检拦截 ${r.skipped}`,
      variant: r.failed > 0 || r.refused ? "error" : "success",
    },
    ...r.errors.map((e): LogLine => ({ text: `  ✗ ${e.partyId}：${e.err}`, variant: "error" })),
  ];
}

export function decisionLine(kind: "submit" | "stop", partyId: string): LogLine {
  return kind === "submit"
    ? { text: `已确认提交 ${partyId}，RPA 继续提交流程`, variant: "default" }
    : { text: `已放弃提交 ${partyId}（站点保留待提交草稿）`, variant: "log" };
}

export function handOverLabel(partyId: string, submitOverride: boolean): string {
  return submitOverride ? `断点续跑 ${partyId}·确认提交` : `断点续跑 ${partyId}·继续网立`;
}

export function handOverRefusedLine(partyId: string): string {
  return `[断点续跑] ${partyId}：立案/流水线正在运行，请稍后再试`;
}
