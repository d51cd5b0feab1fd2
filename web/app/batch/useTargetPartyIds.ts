import { useMemo } from "react";
import { useTabs } from "../tabs/TabProvider";
import { useBatch } from "./BatchProvider";
import { caseMatcher, partyIdOfFolder } from "./findCaseByFolder";
import type { CaseRow } from "./types";

/** The case identifiers the case views act on: those of the ticked folders
 *  that join a case, else the open case tab's, else null (no restriction). */
export function useTargetPartyIds(): string[] | null {
  const { checkedFolders, dashboard } = useBatch();
  const { active } = useTabs();
  const cases = dashboard?.cases;
  const ticked = useMemo(() => tickedPartyIds(checkedFolders, cases), [checkedFolders, cases]);
  if (ticked.length > 0) return ticked;
  if (active.kind === "case" && active.folder) {
    const id = partyIdOfFolder(cases, active.folder);
    return id === null ? null : [id];
  }
  return null;
}

// Every case may be ticked: the folders are looked up in an index of the rows,
// once per change of the ticks or the rows, not by testing every row per folder.
function tickedPartyIds(folders: ReadonlySet<string>, cases: readonly CaseRow[] | undefined): string[] {
  if (folders.size === 0 || !cases) return [];
  const match = caseMatcher(cases);
  const ids: string[] = [];
  for (const folder of folders) {
    const id = match(folder)?.party_id;
    if (typeof id === "string" && id !== "") ids.push(id);
  }
  return ids;
}
