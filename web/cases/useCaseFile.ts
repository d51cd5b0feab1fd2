import { useCallback, useEffect, useState } from "react";

export interface CaseFile<T> {
  /** The file's value, or null when there is none, it cannot be read, or it belongs to another load. */
  result: T | null;
  loading: boolean;
  /** Reads the file again (after something changed it). */
  reload: () => void;
}

/** One data file of a case, read for the case, the output folder and the
 *  count of the case's ended steps it is asked for: a value read for any
 *  other of them counts as none, so a new case, or a step of this one that
 *  ends, reads the file afresh. A failed read is the absence of data.
 *  `read` gives the file through its reader (null: no data). */
export function useCaseFile<T>(
  read: (partyId: string, output: string) => Promise<T | null>,
  partyId: string | null,
  output: string,
  stepsEnded: number,
): CaseFile<T> {
  const [reloads, setReloads] = useState(0);
  const key = JSON.stringify([partyId, output, stepsEnded, reloads]);
  const [held, setHeld] = useState<{ key: string; value: T | null }>({ key: "", value: null });

  useEffect(() => {
    if (!partyId) return;
    let current = true;
    read(partyId, output).then(
      (value) => current && setHeld({ key, value }),
      () => current && setHeld({ key, value: null }),
    );
    return () => {
      current = false;
    };
  }, [read, partyId, output, key]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  if (!partyId) return { result: null, loading: false, reload };
  const loaded = held.key === key;
  return { result: loaded ? held.value : null, loading: !loaded, reload };
}
