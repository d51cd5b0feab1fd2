import { text, type CaseRow } from "../app";

export type SearchField = "文件夹" | "姓名" | "编号";
export interface SearchFilter {
  query: string;
  fields: string[];
}
export interface SortOrder {
  key: string;
  order: string;
}

/** The dashboard row a folder joins, or undefined. */
export type Join = (folder: string) => CaseRow | undefined;

const ALL_FIELDS: readonly SearchField[] = ["文件夹", "姓名", "编号"];
const collator = new Intl.Collator("zh-Hans-CN");
const NO_NUMBER = Number.MAX_SAFE_INTEGER;

/** The number the folder path begins with; paths without one sort as the largest. */
export function leadingNumber(folder: string): number {
  const digits = /^[0-9]+/.exec(folder);
  return digits ? Number(digits[0]) : NO_NUMBER;
}

function matches(folder: string, row: CaseRow | undefined, q: string, fields: readonly string[]): boolean {
  const name = text(row?.name);
  const id = text(row?.party_id);
  return (
    (fields.includes("文件夹") && folder.toLowerCase().includes(q)) ||
    (fields.includes("姓名") && name !== "" && name.toLowerCase().includes(q)) ||
    (fields.includes("编号") && id !== "" && id.toLowerCase().includes(q))
  );
}

function comparator(key: string, join: Join): (a: string, b: string) => number {
  switch (key) {
    case "序号":
      return (a, b) => leadingNumber(a) - leadingNumber(b);
    case "姓名":
      return (a, b) => collator.compare(text(join(a)?.name), text(join(b)?.name));
    case "状态":
      return (a, b) => Number(join(a)?.has_index === true) - Number(join(b)?.has_index === true);
    case "编号":
      return (a, b) => collator.compare(text(join(a)?.party_id), text(join(b)?.party_id));
    default:
      return (a, b) => collator.compare(a, b);
  }
}

/** The folders the list shows, in display order: `list_cases` order, kept by
 *  the search filter, then sorted stably (equal rows keep their order both ways). */
export function visibleFolders(
  folders: readonly string[],
  join: Join,
  filter: SearchFilter | null,
  sort: SortOrder | null,
): string[] {
  let rows = [...folders];
  if (filter && filter.query !== "") {
    const q = filter.query.toLowerCase();
    const fields = filter.fields.length > 0 ? filter.fields : ALL_FIELDS;
    rows = rows.filter((folder) => matches(folder, join(folder), q, fields));
  }
  if (sort) {
    const compare = comparator(sort.key, join);
    const sign = sort.order === "降序" ? -1 : 1;
    rows.sort((a, b) => sign * compare(a, b));
  }
  return rows;
}

/** The checked set after the header box: all visible folders off when all are
 *  checked, else all on; hidden checked folders stay as they are. */
export function toggleAllVisible(checked: ReadonlySet<string>, visible: readonly string[]): Set<string> {
  const next = new Set(checked);
  const allOn = visible.length > 0 && visible.every((f) => checked.has(f));
  for (const folder of visible) {
    if (allOn) next.delete(folder);
    else next.add(folder);
  }
  return next;
}

export function toggleOne(checked: ReadonlySet<string>, folder: string): Set<string> {
  const next = new Set(checked);
  if (next.has(folder)) next.delete(folder);
  else next.add(folder);
  return next;
}

/** A join that remembers: each folder is looked up once per list of rows. */
export function memoJoin(match: Join): Join {
  const seen = new Map<string, CaseRow | undefined>();
  return (folder) => {
    if (seen.has(folder)) return seen.get(folder);
    const row = match(folder);
    seen.set(folder, row);
    return row;
  };
}
