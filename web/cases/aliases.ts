import { answerKey, isRecord, useKeyedLoad } from "../app";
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

/** The batch's alias map, loaded whenever the batch is shown (empty without a
 *  batch, or when it cannot be loaded), kept with its batch: an answer for
 *  another batch is never shown for this one. */
export function useAliases(batch: string | null): [AliasMap, (map: AliasMap) => void] {
  const load = useKeyedLoad<AliasMap>(batch ? answerKey("aliases", batch) : null, () =>
    batch ? caselistListAliases(batch).then(aliasesOf, () => EMPTY) : Promise.resolve(EMPTY),
  );
  return [batch ? (load.value ?? EMPTY) : EMPTY, load.set];
}

const EMPTY: AliasMap = {};
