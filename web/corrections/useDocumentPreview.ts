import { answerKey, failureText, useKeyedLoad, useStepRunCount } from "../app";
import { previewAdjust } from "../app/api";

/** The preview of one domain for one case, kept with the case. It is asked
 *  for whenever the case is shown, when a step of the case ends and on
 *  `reload`; what was loaded for another case, or an answer to an earlier
 *  ask, is never shown, so flags and exports never use the file keys of
 *  another case. While an ask is out, `loading` is set. */
export function useDocumentPreview<T>(
  domain: string,
  batch: string | null,
  partyId: string | null,
  read: (value: unknown) => T,
  failed: (error: string) => T,
) {
  const seq = useStepRunCount(partyId);
  const key = batch && partyId ? answerKey("preview", domain, batch, partyId, seq) : null;
  const load = useKeyedLoad<T | null>(key, () =>
    batch && partyId
      ? previewAdjust(domain, batch, partyId).then(read, (e: unknown) => failed(failureText(e)))
      : Promise.resolve(null),
  );
  return { preview: load.value ?? null, loading: load.loading, reload: load.reload, setPreview: load.set };
}
