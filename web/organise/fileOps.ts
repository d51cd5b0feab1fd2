// The records of the file operations (organise operation, plan action, apply
// result), their checking readers, and the texts both dialogs show of them.
import { count, isRecord, text } from "../app";

/** An organise operation as `atoms.fileops` proposes it; read and forwarded, never built here
 *  (except the single operation of the shared-files dialog). */
export type OrganiseOp = Record<string, unknown> & { type: string };

export interface PlanAction {
  case: string;
  case_name: string;
  src: string;
  dst: string;
  status: string;
  move: boolean;
  external: boolean;
  note: string;
  /** The action exactly as the plan returned it: sent back unchanged. */
  raw: unknown;
}

export interface ChatResult {
  reply: string;
  operations: OrganiseOp[];
  warnings: string[];
}

export interface PlanResult {
  actions: PlanAction[];
  warnings: string[];
}

export interface ApplyResult {
  ok: boolean;
  done: number;
  skipped: number;
  errors: { case: string; op: string; error: string }[];
  detail: { ok: boolean; dst: string }[];
}

/** An answer whose `ok` is false: its `error` (possibly empty); null otherwise. */
export function failureOf(answer: unknown): string | null {
  return isRecord(answer) && answer.ok === false ? text(answer.error) : null;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === "string") : []);
const records = (value: unknown): Record<string, unknown>[] => (Array.isArray(value) ? value.filter(isRecord) : []);

export function chatResultOf(value: unknown): ChatResult | null {
  if (!isRecord(value)) return null;
  return {
    reply: text(value.reply),
    operations: records(value.operations).map((op) => ({ ...op, type: text(op.type) })),
    warnings: texts(value.warnings),
  };
}

export function planActionOf(raw: Record<string, unknown>): PlanAction {
  return {
    case: text(raw.case),
    case_name: text(raw.case_name),
    src: text(raw.src),
    dst: text(raw.dst),
    status: text(raw.status),
    move: raw.move === true,
    external: raw.external === true,
    note: text(raw.note),
    raw,
  };
}

export function planResultOf(value: unknown): PlanResult | null {
  if (!isRecord(value)) return null;
  return { actions: records(value.actions).map(planActionOf), warnings: texts(value.warnings) };
}

export function applyResultOf(value: unknown): ApplyResult | null {
  if (!isRecord(value)) return null;
  return {
    ok: value.ok === true,
    done: count(value.done),
    skipped: count(value.skipped),
    errors: records(value.errors).map((e) => ({ case: text(e.case), op: text(e.op), error: text(e.error) })),
    detail: records(value.detail).map((d) => ({ ok: d.ok === true, dst: text(d.dst) })),
  };
}

/** The JSON text of a plan as it was returned, every status included. */
export function actionsText(plan: readonly PlanAction[]): string {
  return JSON.stringify(plan.map((a) => a.raw));
}

/** The text after the last "/" or "\"; the whole path when that is empty. */
export function fileBaseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1) || path;
}

/** One line of text per operation. */
export function describeFileOp(op: OrganiseOp): string {
  const v = (key: string) => text(op[key]);
  switch (op.type) {
    case "搜索":
      return v("query") ? `搜索「${v("query")}」` : "清除搜索";
    case "排序":
      return `按${v("key")}${v("order") === "降序" ? "降序" : "升序"}排列`;
    case "改名":
      return `把「${v("target")}」的显示名改为「${v("value")}」（不改文件）`;
    case "批量改名":
      return `全部案件显示名统一为「${v("value")}」（不改文件）`;
    case "重置":
      return "重置列表（清除搜索和排序）";
    case "复制到各案件":
      return (
        `复制 ${texts(op.sources).join("、")} 到每个案件` +
        (v("value") ? `，命名为「${v("value")}」` : "") +
        (v("证明事项") ? `（证明事项：${v("证明事项")}）` : "")
      );
    case "文件改名": {
      const place = v("位置");
      return (
        `把文件「${v("target")}」改名为「${v("value")}」` +
        (place && place !== "案件材料" ? `（${place}目录）` : "（各案件材料）")
      );
    }
    case "归集":
      return `把各案件的「${v("target")}」复制到「${v("value")}/」` + (v("name") ? `，命名为「${v("name")}」` : "");
    case "移动":
      return `把各案件的「${v("target")}」【移动】到「${v("value")}/」（源文件将被移除）`;
    case "文件夹改名":
      return `把批次文件夹「${v("target")}」改名为「${v("value")}」`;
    default:
      return `${op.type} ${v("target")}`;
  }
}

export const okCount = (plan: readonly PlanAction[]) => plan.filter((a) => a.status === "ok").length;

/** "执行完成：成功 {done} 项，跳过 {skipped} 项", with "，失败 {n} 项" when some failed. */
export function doneLine(result: ApplyResult): string {
  return (
    `执行完成：成功 ${result.done} 项，跳过 ${result.skipped} 项` +
    (result.errors.length > 0 ? `，失败 ${result.errors.length} 项` : "")
  );
}
