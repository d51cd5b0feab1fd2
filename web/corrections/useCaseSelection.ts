import { useCallback, useState } from "react";

/** State that belongs to one batch and case: another case starts again from
 *  `initial`, so a selection or the files chosen to add never reach a case
 *  they were not made in. */
export function useCaseState<T>(batch: string | null, partyId: string | null, initial: T) {
  const subject = `${batch ?? ""}\u0000${partyId ?? ""}`;
  const [state, setState] = useState<{ subject: string; value: T }>({ subject, value: initial });
  const value = state.subject === subject ? state.value : initial;
  const set = useCallback(
    (change: T | ((old: T) => T)) =>
      setState((old) => {
        const base = old.subject === subject ? old.value : initial;
        return { subject, value: typeof change === "function" ? (change as (o: T) => T)(base) : change };
      }),
    // `initial` is a constant of the caller
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [subject],
  );
  return [value, set] as const;
}

const NONE: ReadonlySet<string> = new Set();

export function useCaseSelection(batch: string | null, partyId: string | null) {
  return useCaseState<ReadonlySet<string>>(batch, partyId, NONE);
}
