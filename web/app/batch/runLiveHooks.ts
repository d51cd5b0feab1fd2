import { useBatch } from "./BatchProvider";
import { useLiveValue } from "./liveValue";

/** The last progress object of the running pipeline, or null. */
export function usePipelineProgress(): unknown {
  return useLiveValue(useBatch().pipelineProgressLive);
}

/** How many steps have ended for the case `partyId` since the page started
 *  (0 for none); views of a case read its files again when it changes. */
export function useStepRunCount(partyId: string | null | undefined): number {
  return useLiveValue(useBatch().stepRunSeqLive, (seq) => (partyId ? (seq[partyId] ?? 0) : 0));
}
