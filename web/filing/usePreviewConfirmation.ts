// The preview confirmation: opened by the robot's PREVIEW_READY line, ended
// by a decision (a signal to the robot) or from outside when the shared
// `previewPartyId` becomes null (the case list let the robot submit, or the run ended).
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText, useBatch } from "../app";
import { readRpaPreview, writeRpaSignal } from "../app/api";
import { decisionLine, type LogVariant } from "./panelTexts";
import { signalResultOf } from "./robotResults";
import { useLatest } from "./useLatest";

export interface Confirmation {
  partyId: string;
  court: string;
}

interface Shown extends Confirmation {
  /** Tells this opening from a later one, so a late screenshot lands only in its own. */
  opening: number;
  image: string;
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

  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const open = useCallback(
    (partyId: string, court: string, shot: string) => {
      const opening = ++openings.current;
      setShown({ partyId, court, opening, image: "" });
      setPreviewPartyId(partyId);
      if (!shot) return;
      readRpaPreview(shot).then(
        (base64) => {
          if (!mounted.current) return;
          const image = "data:image/png;base64," + base64;
          setShown((s) => (s && s.opening === opening ? { ...s, image } : s));
        },
        // The placeholder stays; the user checks the preview in the robot's own window.
        () => {},
      );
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
  return { confirmation, image: shown?.image ?? "", deciding, open, decide };
}
