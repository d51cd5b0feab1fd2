import { answerKey, useKeyedLoad } from "../app";

export interface CaseFile<T> {
  /** The file as read, or null while loading, without a case, or when the read failed. */
  result: T | null;
  loading: boolean;
  reload: () => void;
}

/** A case file read through `read` (named `name`), kept with its case: read
 *  when the case or the output folder changes, after a step of the case has
 *  ended (`stepsEnded` grows) and on `reload`. A failed read counts as no
 *  data; an answer for a case no longer shown is kept for it, never shown
 *  for another. */
export function useCaseFile<T>(
  name: string,
  read: (partyId: string, output: string) => Promise<T | null>,
  partyId: string | null,
  output: string,
  stepsEnded: number,
): CaseFile<T> {
  const key = partyId ? answerKey("case-file", name, partyId, output, stepsEnded) : null;
  const load = useKeyedLoad<T | null>(key, () =>
    partyId ? read(partyId, output).catch(() => null) : Promise.resolve(null),
  );
  return { result: load.loading ? null : (load.value ?? null), loading: load.loading, reload: load.reload };
}
