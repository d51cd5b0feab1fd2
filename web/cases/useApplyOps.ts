import { useCallback, useEffect, useRef } from "react";
import { refusalOf } from "../app";
import { caselistSaveAlias, caselistSaveAliases } from "../app/api";
import { aliasesOf, type AliasMap } from "./aliases";
import type { Join, SearchFilter, SortOrder } from "./caseListRules";
import { applyListOps, type ListOp } from "./listOps";

interface Inputs {
  batch: string | null;
  folders: readonly string[];
  join: Join;
  setFilter: (filter: SearchFilter | null) => void;
  setSort: (sort: SortOrder | null) => void;
  setAliases: (aliases: AliasMap) => void;
}

/** Saves one alias answer's map, or fails with the module's refusal (a
 *  refused save must not show as an empty map). */
function savedMap(answer: unknown): AliasMap {
  const refused = refusalOf(answer, "别名保存失败");
  if (refused !== null) throw refused;
  return aliasesOf(answer);
}

/** The case list's `applyOps`: the organiser's list operations applied to this
 *  list, aliases saved through the back end. Stable across renders. */
export function useApplyOps(inputs: Inputs): (ops: ListOp[]) => Promise<string[]> {
  const live = useRef(inputs);
  useEffect(() => {
    live.current = inputs;
  });
  return useCallback((ops: ListOp[]) => {
    const { batch, folders, join, setFilter, setSort, setAliases } = live.current;
    return applyListOps(ops, {
      batch,
      folders,
      join,
      view: {
        setFilter,
        setSort,
        setAliases,
        saveAlias: async (folder, label) => savedMap(await caselistSaveAlias(batch ?? "", folder, label)),
        saveAliases: async (aliases) => savedMap(await caselistSaveAliases(batch ?? "", aliases)),
      },
    });
  }, []);
}
