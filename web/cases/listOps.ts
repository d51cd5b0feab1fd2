import { failureText, text, type CaseRow } from "../app";
import type { Join, SearchFilter, SortOrder } from "./caseListRules";

/** One operation of the organiser chat on the list. */
export interface ListOp {
  type: string;
  query?: string;
  fields?: string[];
  key?: string;
  order?: string;
  target?: string;
  value?: string;
}

/** `counterToken`: the index counted from `start`, padded to the start's width when it begins with "0". */
export function counterToken(index: number, start: string): string {
  const s = start.trim();
  if (!/^[0-9]+$/.test(s)) return String(index);
  const width = s.startsWith("0") ? s.length : 1;
  return String(Number(s) + index - 1).padStart(width, "0");
}

const two = (n: number) => String(n).padStart(2, "0");

/** `dateToken`: today's local date in one of three forms, else YYYYMMDD. */
export function dateToken(format: string, today: Date = new Date()): string {
  const y = String(today.getFullYear()).padStart(4, "0");
  const m = two(today.getMonth() + 1);
  const d = two(today.getDate());
  switch (format.trim()) {
    case "YYYY-MM-DD":
      return `${y}-${m}-${d}`;
    case "YYYYMM":
      return y + m;
    case "MMDD":
      return m + d;
    default:
      return y + m + d;
  }
}

/** A display name from a template such as "{序号:001}_{姓名}" for one folder. */
export function expandTemplate(
  template: string,
  folder: string,
  row: CaseRow | undefined,
  index: number,
  today?: Date,
): string {
  const id = text(row?.party_id);
  const tokens: Record<string, string> = {
    案件识别码: id,
    甲方识别码: id,
    姓名: text(row?.name),
    案件ID: /([0-9]+)\s*$/.exec(folder)?.[1] ?? "",
    文件夹: folder,
  };
  return template.replace(/\{([^{}]+)\}/g, (whole, inside: string) => {
    const colon = inside.indexOf(":");
    const name = (colon < 0 ? inside : inside.slice(0, colon)).trim();
    const argument = colon < 0 ? "" : inside.slice(colon + 1);
    if (name === "计数" || name === "序号") return counterToken(index, argument);
    if (name === "日期") return dateToken(argument, today);
    return Object.hasOwn(tokens, name) ? tokens[name] : whole;
  });
}

export interface ListView {
  setFilter: (filter: SearchFilter | null) => void;
  setSort: (sort: SortOrder | null) => void;
  /** Saves one label; resolves to the batch's whole alias map. */
  saveAlias: (folder: string, label: string) => Promise<Record<string, string>>;
  /** Saves every label at once; resolves to the batch's whole alias map. */
  saveAliases: (aliases: Record<string, string>) => Promise<Record<string, string>>;
  setAliases: (aliases: Record<string, string>) => void;
}

/** Applies the operations of one chat reply in order; answers their warnings. */
export async function applyListOps(
  ops: readonly ListOp[],
  ctx: { batch: string | null; folders: readonly string[]; join: Join; view: ListView; today?: Date },
): Promise<string[]> {
  const warnings: string[] = [];
  for (const op of ops) {
    switch (op.type) {
      case "搜索": {
        const query = text(op.query);
        ctx.view.setFilter(query ? { query, fields: Array.isArray(op.fields) ? op.fields : [] } : null);
        break;
      }
      case "排序":
        ctx.view.setSort({ key: text(op.key), order: text(op.order) || "升序" });
        break;
      case "重置":
        ctx.view.setFilter(null);
        ctx.view.setSort(null);
        break;
      case "改名": {
        const target = text(op.target);
        const folder = ctx.folders.find((f) => {
          const row = ctx.join(f);
          return f.includes(target) || text(row?.name).includes(target) || text(row?.party_id).includes(target);
        });
        if (!folder) {
          warnings.push(`没找到匹配「${target}」的案件`);
          break;
        }
        if (!ctx.batch) {
          warnings.push("未选择批次，无法保存别名");
          break;
        }
        try {
          ctx.view.setAliases(await ctx.view.saveAlias(folder, text(op.value)));
        } catch (e) {
          warnings.push("别名保存失败：" + failureText(e));
        }
        break;
      }
      case "批量改名": {
        if (!ctx.batch) {
          warnings.push("未选择批次，无法保存别名");
          break;
        }
        if (ctx.folders.length === 0) {
          warnings.push("当前批次没有案件");
          break;
        }
        const labels: Record<string, string> = {};
        ctx.folders.forEach((f, i) => (labels[f] = expandTemplate(text(op.value), f, ctx.join(f), i + 1, ctx.today)));
        try {
          ctx.view.setAliases(await ctx.view.saveAliases(labels));
        } catch (e) {
          warnings.push("批量改名失败：" + failureText(e));
        }
        break;
      }
    }
  }
  return warnings;
}
