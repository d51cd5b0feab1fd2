import { useEffect, useState } from "react";
import { isRecord } from "../app";
import { caselistListAliases } from "../app/api";

export type AliasMap = Record<string, string>;

/** The labels of an alias answer; no `aliases` is an empty map, non-text labels are dropped. */
export function aliasesOf(result: unknown): AliasMap {
  const map: AliasMap = {};
  const aliases = isRecord(result) ? result.aliases : undefined;
  if (!isRecord(aliases)) return map;
  for (const [folder, label] of Object.entries(aliases)) if (typeof label === "string") map[folder] = label;
  return map;
}

/** The batch's alias map, loaded whenever the batch changes (empty without a
 *  batch, or when it cannot be loaded); an answer for an earlier batch is dropped. */
export function useAliases(batch: string | null): [AliasMap, (map: AliasMap) => void] {
  const [loaded, setLoaded] = useState<{ batch: string | null; map: AliasMap }>({ batch: null, map: {} });
  useEffect(() => {
    if (!batch) return;
    let current = true;
    caselistListAliases(batch).then(
      (r) => current && setLoaded({ batch, map: aliasesOf(r) }),
      () => current && setLoaded({ batch, map: {} }),
    );
    return () => {
      current = false;
    };
  }, [batch]);
  const map = loaded.batch === batch && batch ? loaded.map : EMPTY;
  return [map, (next) => setLoaded({ batch, map: next })];
}

const EMPTY: AliasMap = {};
