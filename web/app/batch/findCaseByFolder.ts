import { text } from "../values";
import type { CaseRow } from "./types";

/** The dashboard row whose non-empty name occurs in a case folder, the
 *  longest such name winning (the earlier row on a tie), so that "001王五六"
 *  is 王五六's and not 王五's; undefined when no name occurs in it. */
export function findCaseByName(cases: readonly CaseRow[] | null | undefined, folder: string): CaseRow | undefined {
  let best: CaseRow | undefined;
  let bestLength = 0;
  for (const row of cases ?? []) {
    const name = text(row.name);
    if (name.length > bestLength && folder.includes(name)) {
      best = row;
      bestLength = name.length;
    }
  }
  return best;
}

/** The dashboard row of a case folder: the one `findCaseByName` gives;
 *  failing that, the first row whose non-empty `party_id` occurs in it. */
export function findCaseByFolder(cases: readonly CaseRow[] | null | undefined, folder: string): CaseRow | undefined {
  if (!cases) return undefined;
  return (
    findCaseByName(cases, folder) ??
    cases.find((row) => typeof row.party_id === "string" && row.party_id !== "" && folder.includes(row.party_id))
  );
}

/** The case identifier of the dashboard row a case folder joins, or null
 *  when it joins none or the row has no identifier. */
export function partyIdOfFolder(cases: readonly CaseRow[] | null | undefined, folder: string): string | null {
  return text(findCaseByFolder(cases, folder)?.party_id) || null;
}

/** The same join as findCaseByFolder for many folders over one list of rows:
 *  rows are indexed by name and identifier, and a folder is looked up by its
 *  substrings of the lengths that occur, instead of testing every row. */
export function caseMatcher(cases: readonly CaseRow[]): (folder: string) => CaseRow | undefined {
  const byName = new Map<string, number>();
  const byId = new Map<string, number>();
  cases.forEach((row, i) => {
    if (typeof row.name === "string" && row.name !== "" && !byName.has(row.name)) byName.set(row.name, i);
    if (typeof row.party_id === "string" && row.party_id !== "" && !byId.has(row.party_id)) byId.set(row.party_id, i);
  });
  const lengths = (keys: Iterable<string>) => [...new Set([...keys].map((k) => k.length))].sort((a, b) => b - a);
  const nameLengths = lengths(byName.keys());
  const idLengths = lengths(byId.keys());

  function firstAt(index: Map<string, number>, folder: string, length: number): number {
    let first = -1;
    for (let start = 0; start + length <= folder.length; start++) {
      const i = index.get(folder.slice(start, start + length));
      if (i !== undefined && (first < 0 || i < first)) first = i;
    }
    return first;
  }

  return (folder) => {
    for (const length of nameLengths) {
      const i = firstAt(byName, folder, length);
      if (i >= 0) return cases[i];
    }
    let first = -1;
    for (const length of idLengths) {
      const i = firstAt(byId, folder, length);
      if (i >= 0 && (first < 0 || i < first)) first = i;
    }
    return first >= 0 ? cases[first] : undefined;
  };
}
