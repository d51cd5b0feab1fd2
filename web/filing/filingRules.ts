// How a case's filing record turns into what its case-list row shows: one of
// nine display states with a label and a tooltip, and the row actions each
// state allows. Pure and cheap: the case list evaluates it twice per row it
// draws, on every redraw, so it reads only the row and the clock.
import { isRecord, text, type CaseRow } from "../app";

/** The filing record the robot keeps for a case, as the dashboard row carries it. */
export interface FilingRecord {
  status?: unknown;
  stage?: unknown;
  stage_at?: unknown;
  site_status?: unknown;
  site_case_id?: unknown;
  [key: string]: unknown;
}

export type FilingState =
  "precheck" | "drafting" | "pending_submit" | "filed" | "accepted" | "docketed" | "withdrawn" | "deleted" | "other";

export interface FilingBadge {
  state: FilingState;
  label: string;
  title: string;
}

export type FilingAction = "resume" | "confirmSubmit" | "sync" | "view" | "del" | "withdraw";

export const FILING_WIZARD_STAGES: readonly string[] = [
  "预检",
  "登录",
  "站点核对",
  "进入向导",
  "选择法院",
  "阅读须知",
  "选择案由",
  "上传材料",
  "完善信息",
  "提交中",
];

/** How long a reported stage counts as a run in progress. */
export const FILING_STAGE_FRESH_MS = 600000;

export const FILING_PREVIEW_STATES: ReadonlySet<string> = new Set([
  "preview",
  "preview_timeout",
  "preview_wait",
  "preview_blocked",
  "halt",
  "dry_run",
]);

export const FILING_FAILED_SUBMIT_STATES: ReadonlySet<string> = new Set(["wizard_failed", "submit_unverified"]);

/** The row actions each display state allows, in the order the row shows them. */
export const FILING_ACTIONS: Readonly<Record<FilingState, readonly FilingAction[]>> = {
  precheck: [],
  drafting: ["resume", "confirmSubmit", "sync", "view", "del"],
  pending_submit: ["resume", "confirmSubmit", "sync", "view", "del"],
  filed: ["sync", "view", "withdraw"],
  accepted: ["sync", "view"],
  docketed: ["sync", "view"],
  withdrawn: ["sync", "view"],
  deleted: [],
  other: ["sync", "view"],
};

/** The row's record, or null when it has none; a bare text is its status. */
export function filingOf(row: CaseRow | null | undefined): FilingRecord | null {
  const value = row?.court_filing;
  if (!value) return null;
  if (typeof value === "string") return { status: value };
  return isRecord(value) ? value : {};
}

const SITE_RULES: readonly {
  marks: readonly string[];
  state: FilingState;
  label: string;
  title: (t: string) => string;
}[] = [
  {
    marks: ["已删除"],
    state: "deleted",
    label: "已删除",
    title: () => "站点确证：案件已不在法院网「我的立案」列表；重新立案后自动恢复",
  },
  { marks: ["已撤回"], state: "withdrawn", label: "已撤回", title: (t) => `站点：${t}` },
  { marks: ["已立案"], state: "docketed", label: "已立案", title: (t) => `站点：${t}（已出案号）` },
  { marks: ["已受理"], state: "accepted", label: "已受理", title: (t) => `站点：${t}（法院已受理）` },
  {
    marks: ["已提交", "审查中", "待审核"],
    state: "filed",
    label: "已网立",
    title: (t) => `站点：${t}（已提交待法院审查）`,
  },
  {
    marks: ["待提交"],
    state: "pending_submit",
    label: "待提交",
    title: (t) => `站点：${t}（草稿已填，未提交）——✓ 确认提交 或 ▶ 继续网立`,
  },
];

/** Milliseconds since `stage_at`, or null when it does not parse. */
function ageOf(stageAt: string, now: number): number | null {
  const at = Date.parse(stageAt);
  return Number.isNaN(at) ? null : now - at;
}

function runningBadge(r: FilingRecord, now: number): FilingBadge | null {
  const stage = text(r.stage);
  const stageAt = text(r.stage_at);
  if (!stage || !stageAt || !FILING_WIZARD_STAGES.includes(stage)) return null;
  const age = ageOf(stageAt, now);
  if (age === null || age < 0 || age >= FILING_STAGE_FRESH_MS) return null;
  const seconds = Math.max(1, Math.floor(age / 1000 + 0.5));
  return { state: "drafting", label: `网立中·${stage}`, title: `正在执行：${stage}（${seconds}s 前更新）` };
}

function localBadge(r: FilingRecord): FilingBadge | null {
  const status = text(r.status);
  if (status === "submitted")
    return { state: "filed", label: "已网立", title: "本地已提交（未经站点确证）——点同步刷新权威状态" };
  if (status === "withdrawn")
    return { state: "withdrawn", label: "已撤回", title: "本地已撤回（站点状态未确证）——点同步刷新" };
  if (status === "submit_unverified") {
    return {
      state: "drafting",
      label: "提交待确认",
      title: "本地：已点击提交但未观察到成功/回执——请到「我的立案」核实（点同步刷新权威状态）",
    };
  }
  if (FILING_PREVIEW_STATES.has(status)) {
    return {
      state: "pending_submit",
      label: "待提交",
      title: `本地：${status}（草稿已填到预览屏，未提交）——✓ 确认提交 或 ▶ 继续网立`,
    };
  }
  if (FILING_FAILED_SUBMIT_STATES.has(status)) {
    return { state: "drafting", label: "网立中", title: `本地：${status}（运行中途失败，站点留有草稿）——▶ 断点续跑` };
  }
  if (text(r.site_case_id)) {
    return {
      state: "pending_submit",
      label: "待提交",
      title: "站点已有案件草稿记录（本地状态未确证）——点同步刷新，或 ▶ 继续网立",
    };
  }
  return null;
}

/** The row's display state, or null for no chip and no actions. It reads the
 *  clock, so a running stage turns into the underlying state as time passes. */
export function filingBadge(row: CaseRow | null | undefined, now: number = Date.now()): FilingBadge | null {
  const r = filingOf(row);
  if (r) {
    const running = runningBadge(r, now);
    if (running) return running;
  }
  const t = text(r?.site_status);
  if (t) {
    const rule = SITE_RULES.find((candidate) => candidate.marks.some((mark) => t.includes(mark)));
    return rule
      ? { state: rule.state, label: rule.label, title: rule.title(t) }
      : { state: "other", label: t, title: `站点：${t}` };
  }
  const local = r ? localBadge(r) : null;
  if (local) return local;
  if (row?.has_checks === true) {
    return {
      state: "precheck",
      label: "预检",
      title: "网立预检阶段：预检结果见质检 tab，立案入口在批次总览的立案面板",
    };
  }
  return null;
}
