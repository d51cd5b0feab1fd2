// What each filing button of a case-list row says and when it is disabled,
// and the questions and alerts of the row actions.
import type { FilingAction } from "./filingRules";

/** The site action of the list under way: one at a time for the whole list. */
export interface SiteActionMark {
  folder: string;
  kind: SiteActionKind;
}

export type SiteActionKind = "sync" | "view" | "delete" | "withdraw";

export const SITE_ACTION_OF: Readonly<Partial<Record<FilingAction, SiteActionKind>>> = {
  sync: "sync",
  view: "view",
  del: "delete",
  withdraw: "withdraw",
};

/** What the rules below need to know of the list and the batch. */
export interface RowActionContext {
  inProgress: SiteActionMark | null;
  filingActive: boolean;
  /** The case whose robot waits at the preview, or null. */
  previewPartyId: string | null;
}

export function waitsAtPreview(ctx: RowActionContext, partyId: string): boolean {
  return ctx.previewPartyId !== null && ctx.previewPartyId === partyId;
}

/** Whether a site action other than this very one of this very row is under way. */
function anotherInProgress(ctx: RowActionContext, folder: string, action: FilingAction): boolean {
  const mark = ctx.inProgress;
  if (!mark) return false;
  return !(mark.folder === folder && SITE_ACTION_OF[action] === mark.kind);
}

export function rowActionDisabled(
  ctx: RowActionContext,
  action: FilingAction,
  folder: string,
  partyId: string,
): boolean {
  if (anotherInProgress(ctx, folder, action)) return true;
  if (action === "confirmSubmit") return ctx.filingActive && !waitsAtPreview(ctx, partyId);
  return ctx.filingActive;
}

/** Whether this button stands for the site action under way (it shows "…"). */
export function rowActionRunning(ctx: RowActionContext, action: FilingAction, folder: string): boolean {
  const kind = SITE_ACTION_OF[action];
  return kind !== undefined && ctx.inProgress?.folder === folder && ctx.inProgress.kind === kind;
}

export function rowActionTitle(action: FilingAction, waiting: boolean): string {
  switch (action) {
    case "resume":
      return "继续网立：从站点草稿断点续跑（勾选「直接提交」则自动跑完提交，否则填到预览屏等确认）";
    case "confirmSubmit":
      return waiting
        ? "确认提交：通知停在预览屏的 RPA 立即真实提交（法律动作）"
        : "确认提交：继续网立并直接真实提交（跳过预览确认；站点已提交会安全拒绝）";
    case "sync":
      return "同步站点立案状态（从法院网刷新权威状态）";
    case "view":
      return "打开法院网查看该案件";
    case "del":
      return "删除站点未提交草稿";
    case "withdraw":
      return "撤回已提交未审核的立案申请";
  }
}

/** Short accessible names; the tooltips above are too long to name a button by. */
export const ROW_ACTION_NAMES: Readonly<Record<FilingAction, string>> = {
  resume: "继续网立",
  confirmSubmit: "确认提交此案",
  sync: "同步站点状态",
  view: "在法院网查看",
  del: "删除站点草稿",
  withdraw: "撤回立案申请",
};

export function submitOverrideQuestion(id: string): string {
  return `将继续网立案件 ${id} 并直接真实提交到人民法院在线服务网（跳过预览确认，提交后不可撤回；若站点已提交会自动安全拒绝）。确认继续？`;
}

export function waitingSubmitQuestion(id: string): string {
  return `案件 ${id} 正停在法院网预览屏。确认后 RPA 将立即真实提交（提交后不可撤回）。确认提交？`;
}

export const DELETE_QUESTION = "确定删除该案在法院网的未提交草稿？此操作不可恢复。";
export const WITHDRAW_QUESTION = "确定撤回该案已提交的立案申请？撤回后需重新立案。";

export const NOT_FOUND_QUESTION = [
  "法院网未找到该案，但无法自动确证已删除（该案未记录站点案件 ID，系旧版本立案所致）。",
  "",
  "如你已在法院网「我的立案」列表核实该案确已删除，点「确定」人工标记为已删除；",
  "点「取消」保持现状（可稍后再同步）。",
].join("\n");
