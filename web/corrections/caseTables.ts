// The case filter of the three case tables.
import type { TableRow } from "../app";

/** The rows of the given cases; every row when no case is given. */
export function rowsOfCases(rows: readonly TableRow[] | undefined, ids: readonly string[] | null): TableRow[] {
  const all = rows ?? [];
  if (!ids || ids.length === 0) return [...all];
  const wanted = new Set(ids);
  return all.filter((row) => {
    const id = row["案件识别码"];
    return wanted.has(id === undefined || id === null ? "" : String(id));
  });
}

/** The note above filtered tables, given only for more than one case. */
export function filterHintFor(ids: readonly string[] | null): string | undefined {
  return ids && ids.length > 1 ? `已按勾选过滤：仅显示 ${ids.length} 个案件` : undefined;
}
