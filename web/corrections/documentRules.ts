// The rules of the document views (起诉状, 证据目录, 案件材料): the one-line
// describers of their operations, the material categories and groups, the
// selection, the rows that add material, and the apply and add texts.
import { DOC_TYPE_SHORT_NAMES, fileExtension, type BackfillRow } from "./backfillRules";
import type { AdjustOperation, ApplyAdjustResult } from "./types";

function joined(value: unknown): string {
  if (Array.isArray(value)) return value.map((v) => (v === null || v === undefined ? "" : String(v))).join("、");
  return value === undefined || value === null ? "" : String(value);
}

function cut(text: string, limit: number): string {
  const chars = [...text];
  return chars.length > limit ? `${chars.slice(0, limit).join("")}…` : text;
}

function proof(op: AdjustOperation): string {
  const p = op["证明事项"];
  return typeof p === "string" && p !== "" ? `（${p}）` : "";
}

export function describeComplaintOp(op: AdjustOperation): string {
  const t = joined(op.target);
  const v = joined(op.value);
  switch (op.type) {
    case "替换文案":
      return `「${t}」→「${v}」`;
    case "纠正提取值":
      return `纠正「${t}」= ${v}`;
    case "改诉请金额":
      return `诉请金额「${t}」改为 ${v} 元`;
    case "增加段落":
      return `在「${t}」后增加：${cut(v, 30)}`;
    case "删除段落":
      return `删除含「${t}」的段落`;
    default:
      return `${op.type ?? ""}：${t}`;
  }
}

export function describeEvidenceOp(op: AdjustOperation): string {
  const t = joined(op.target);
  const value = op.value === undefined || op.value === null ? "" : String(op.value);
  switch (op.type) {
    case "证明事项":
      return `「${t}」证明事项 → ${value}`;
    case "排除":
      return `从目录排除「${t}」`;
    case "恢复":
      return `恢复「${t}」`;
    case "改名":
      return `「${t}」改名为「${value}」`;
    case "合并":
      return `${t} 合并为一行${value ? `「${value}」` : ""}${proof(op)}`;
    case "顺序":
      return `调整顺序：${cut(Array.isArray(op.value) ? joined(op.value) : "", 48)}`;
    default:
      return `${op.type ?? ""}：${t}`;
  }
}

export function describeMaterialOp(op: AdjustOperation): string {
  const t = joined(op.target);
  const value = op.value === undefined || op.value === null ? "" : String(op.value);
  switch (op.type) {
    case "证明事项":
      return `「${t}」证明事项 → ${value}`;
    case "排除":
      return `从材料展示中排除「${t}」（不影响物理文件）`;
    case "恢复":
      return `恢复「${t}」`;
    case "改名":
      return `「${t}」物理改名为「${value}」`;
    case "拆分合并":
      return `${t} 合并为新文件「${value}」${proof(op)}（源文件保留）`;
    case "拆分抽页":
      return `从「${t}」抽取第 ${Array.isArray(op.pages) ? joined(op.pages) : ""} 页为新文件「${value}」${proof(op)}`;
    case "不上传":
      return `标记「${t}」不上传（仅本地留存，不进网立上传清单与证据目录；自动重生证据目录）`;
    case "恢复上传":
      return `恢复「${t}」上传（重新纳入网立上传清单与证据目录；自动重生证据目录）`;
    default:
      return `${op.type ?? ""}：${t}`;
  }
}

export const MATERIAL_CATEGORIES = [
  "原被告身份证明材料",
  "委托手续及证明材料",
  "证据目录及证据",
  "其他材料",
  "文书",
] as const;
export const POWER_OF_ATTORNEY_CATEGORY = "委托手续及证明材料";
export const DOCUMENTS_CATEGORY = "文书";
export const IMPORTANCE_LEVELS = ["必要", "重要", "一般"] as const;

export interface ListRow {
  序号: string | number;
  文件名: string;
  文件?: string;
  成员?: string[];
  证明事项: string;
  source: string;
  rule_id: string;
  类别?: string;
  文书级别?: string;
  AI识别?: boolean;
  不上传?: boolean;
}

export function materialCategory(row: Pick<ListRow, "类别">): string {
  const c = row.类别;
  return typeof c === "string" && (MATERIAL_CATEGORIES as readonly string[]).includes(c) ? c : "其他材料";
}

export function fileKey(row: ListRow): string {
  return row.文件 || row.文件名;
}

export interface MaterialGroup {
  category: string;
  rows: ListRow[];
  /** For 文书 only: its rows by level. */
  levels?: { level: string; rows: ListRow[] }[];
}

/** The groups in display order; the power-of-attorney group only with agents or rows. */
export function groupMaterials(rows: readonly ListRow[], hasAgents: boolean): MaterialGroup[] {
  return MATERIAL_CATEGORIES.map((category) => {
    const own = rows.filter((r) => materialCategory(r) === category);
    const group: MaterialGroup = { category, rows: own };
    if (category === DOCUMENTS_CATEGORY) {
      group.levels = IMPORTANCE_LEVELS.map((level) => ({ level, rows: own.filter((r) => r.文书级别 === level) }));
    }
    return group;
  }).filter((g) => g.category !== POWER_OF_ATTORNEY_CATEGORY || hasAgents || g.rows.length > 0);
}

export type Selection = ReadonlySet<string>;

export function keyOf(row: ListRow): string {
  return String(row.序号);
}

export function toggled(selection: Selection, key: string): Set<string> {
  const next = new Set(selection);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
}

/** Select all, or none when every row is already selected. */
export function toggledAll(selection: Selection, rows: readonly ListRow[]): Set<string> {
  return allSelected(selection, rows) ? new Set() : new Set(rows.map(keyOf));
}

export function allSelected(selection: Selection, rows: readonly ListRow[]): boolean {
  return rows.length > 0 && selection.size === rows.length;
}

/** Whether every ticked 序号 still holds the file it held when it was ticked. */
export function selectionStands(picked: ReadonlyMap<string, string>, rows: readonly ListRow[]): boolean {
  if (picked.size === 0) return true;
  const under = new Map(rows.map((r) => [keyOf(r), fileKey(r)]));
  for (const [key, file] of picked) if (under.get(key) !== file) return false;
  return true;
}

export function selectedRows(selection: Selection, rows: readonly ListRow[]): ListRow[] {
  return rows.filter((r) => selection.has(keyOf(r)));
}

/** The backfill rows that put chosen files into one case. */
export function addRows(files: readonly string[], partyId: string, type: string, proofText: string, replace: boolean) {
  const short = DOC_TYPE_SHORT_NAMES[type];
  const action = replace && short ? "replace" : "add";
  return files.map((file): BackfillRow => {
    const filename = file.slice(file.lastIndexOf("/") + 1) || file;
    return {
      file,
      filename,
      party_id: partyId,
      party_name: "",
      doc_type: type,
      action,
      match_method: "manual",
      confidence: 1,
      candidates: [],
      target_filename: action === "replace" ? short + fileExtension(filename) : filename,
      证明事项: proofText.trim() || `证明${type}的真实性`,
    };
  });
}

/** Why one add cannot be written: several files would get one name in the
 *  case (two scans of one type with the replace box ticked, or two files of
 *  one name), so the later would push the earlier aside; null when every
 *  file gets its own name. */
export function sameNameRefusal(rows: readonly BackfillRow[]): string | null {
  const byName = new Map<string, string[]>();
  for (const row of rows) byName.set(row.target_filename, [...(byName.get(row.target_filename) ?? []), row.filename]);
  const clashes = [...byName].filter(([, files]) => files.length > 1);
  if (clashes.length === 0) return null;
  const named = clashes.map(([name, files]) => `${files.join("、")} 都会放为「${name}」`).join("；");
  return `放入案件失败: ${named}，一次只能放入其中一个`;
}

/** The add status of a write; errors after a write are listed, never hidden. */
export function addStatus(result: { applied: number; skipped: number; errors: { file: string; error: string }[] }): {
  ok: boolean;
  text: string;
} {
  if (result.applied > 0 && result.errors.length === 0) {
    const skipped = result.skipped > 0 ? `（跳过 ${result.skipped}）` : "";
    return { ok: true, text: `已放入 ${result.applied} 个文件${skipped}；证据目录与网立预检已联动更新` };
  }
  const errors = result.errors.map((e) => `${e.file.slice(e.file.lastIndexOf("/") + 1)}：${e.error}`).join("；");
  if (result.applied > 0) return { ok: false, text: `已放入 ${result.applied} 个文件；未放入：${errors}` };
  return {
    ok: false,
    text: result.errors[0]?.error || `未执行（跳过 ${result.skipped}，可能同名文件已存在）`,
  };
}

export function materialApplyNote(r: ApplyAdjustResult): string {
  const parts = [`已应用 ${r.applied} 项`];
  const splits = Array.isArray(r.split_results) ? r.split_results.length : 0;
  if (splits > 0) parts.push(`其中拆分 ${splits} 项已即时执行（源文件保留）`);
  const executed = r.split_batch_report?.executed.length ?? 0;
  if (executed > 0) parts.push(`其中拆分已在 ${executed} 个案件执行（源文件保留）`);
  parts.push("预览已更新；如需反映到证据目录 PDF，请重新生成");
  return `${parts.join("。")}。`;
}
