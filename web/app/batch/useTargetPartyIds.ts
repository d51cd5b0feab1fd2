import { useTabs } from "../tabs/TabProvider";
import { useBatch } from "./BatchProvider";
import { partyIdOfFolder } from "./findCaseByFolder";

/** The case identifiers the case views act on: those of the ticked folders
 *  that join a case, else the open case tab's, else null (no restriction). */
export function useTargetPartyIds(): string[] | null {
  const { checkedFolders, dashboard } = useBatch();
  const { active } = useTabs();
  const cases = dashboard?.cases;
  if (checkedFolders.size > 0) {
    const ids = [...checkedFolders]
      .map((folder) => partyIdOfFolder(cases, folder))
      .filter((id): id is string => id !== null);
    if (ids.length > 0) return ids;
  }
  if (active.kind === "case" && active.folder) {
    const id = partyIdOfFolder(cases, active.folder);
    return id === null ? null : [id];
  }
  return null;
}
