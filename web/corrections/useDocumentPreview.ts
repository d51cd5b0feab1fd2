import { useCallback, useEffect, useState } from "react";
import { useStepRunCount } from "../app";
import { previewAdjust } from "../app/api";

/** The preview of one domain for one case. It is loaded afresh when the case
 *  changes, when a step of the case ends and on `reload`; what was loaded for
 *  another case, or an answer that comes after a newer ask, is never shown,
 *  so flags and exports never use the file keys of another case. */
export function useDocumentPreview<T>(
  domain: string,
  batch: string | null,
  partyId: string | null,
  read: (value: unknown) => T,
  failed: (error: string) => T,
) {
  const seq = useStepRunCount(partyId);
  const key = batch && partyId ? `${domain}\u0000${batch}\u0000${partyId}\u0000${seq}` : "";
  const [nonce, setNonce] = useState(0);
  const [state, setState] = useState<{ key: string; nonce: number; preview: T | null }>({
    key: "",
    nonce: -1,
    preview: null,
  });

  useEffect(() => {
    if (!batch || !partyId) return;
    let current = true;
    previewAdjust(domain, batch, partyId)
      .then(read, (e: unknown) => failed(String(e)))
      .then((preview) => {
        if (current) setState({ key, nonce, preview });
      });
    return () => {
      current = false;
    };
  }, [domain, batch, partyId, key, nonce, read, failed]);

  const reload = useCallback(() => setNonce((n) => n + 1), []);
  const setPreview = useCallback((preview: T | null) => setState({ key, nonce, preview }), [key, nonce]);
  const mine = state.key === key && key !== "";
  return {
    preview: mine ? state.preview : null,
    loading: key !== "" && (!mine || state.nonce !== nonce),
    reload,
    setPreview,
  };
}
