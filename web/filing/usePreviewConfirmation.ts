// The preview confirmation: opened by the robot's PREVIEW_READY line, ended
// by a decision (a signal to the robot) or from outside when the shared
// `previewPartyId` becomes null (the case list let the robot submit, or the run ended).
import { useCallback, useRef, useState } from "react";
import { answerKey, failureText, useBatch, useKeyedLoad } from "../app";
import { readRpaPreview, writeRpaSignal } from "../app/api";
import { decisionLine, type LogVariant } from "./panelTexts";
import { signalResultOf } from "./robotResults";
import { useLatest } from "./useLatest";

export interface Confirmation {
  partyId: string;
  court: string;
}

interface Shown extends Confirmation {
  /** Tells this opening from a later one: each has its own screenshot. */
  opening: number;
  shot: string;
}

export interface PreviewConfirmation {
  confirmation: Confirmation | null;
  /** The screenshot's image source, empty until it has arrived. */
  image: string;
  deciding: boolean;
  open: (partyId: string, court: string, shot: string) => void;
  decide: (kind: "submit" | "stop") => Promise<void>;
}

export function usePreviewConfirmation(onLog: (text: string, variant: LogVariant) => void): PreviewConfirmation {
  const { previewPartyId, setPreviewPartyId } = useBatch();
  const [shown, setShown] = useState<Shown | null>(null);
  const [deciding, setDeciding] = useState(false);
  const [seenPreviewId, setSeenPreviewId] = useState(previewPartyId);
  const openings = useRef(0);
  const log = useLatest(onLog);

  // Closing from outside, decided while drawing rather than in an effect so
  // that no frame shows a confirmation whose robot no longer waits.
  if (seenPreviewId !== previewPartyId) {
    setSeenPreviewId(previewPartyId);
    if (previewPartyId === null && shown) setShown(null);
  }

  // The screenshot of this opening, read as it opens; a read that lands late
  // belongs to its own opening only. A failed read leaves the placeholder:
  // the user checks the preview in the robot's own window.
  const screenshot = useKeyedLoad(
    shown && shown.shot ? answerKey("rpa-preview", shown.partyId, shown.shot, shown.opening) : null,
    () => readRpaPreview(shown?.shot ?? "").then((base64) => "data:image/png;base64," + String(base64)),
  );

  const open = useCallback(
    (partyId: string, court: string, shot: string) => {
      const opening = ++openings.current;
      setShown({ partyId, court, opening, shot });
      setPreviewPartyId(partyId);
    },
    [setPreviewPartyId],
  );

  const decide = useCallback(
    async (kind: "submit" | "stop") => {
      if (!shown) return;
      const { partyId } = shown;
      setDeciding(true);
      try {
        const answer = signalResultOf(await writeRpaSignal(`${partyId}_${kind}`));
        if (answer && !answer.ok) {
          log.current(`[预览确认] ${failureText(answer.error)}`, "error");
        } else {
          const line = decisionLine(kind, partyId);
          log.current(line.text, line.variant);
        }
      } catch (e) {
        log.current(`[预览确认] ${failureText(e)}`, "error");
      } finally {
        setDeciding(false);
        setShown((s) => (s && s.opening === shown.opening ? null : s));
        setPreviewPartyId(null);
      }
    },
    [shown, setPreviewPartyId, log],
  );

  const confirmation = shown ? { partyId: shown.partyId, court: shown.court } : null;
  return { confirmation, image: shown ? (screenshot.value ?? "") : "", deciding, open, decide };
}
