import { useCallback, useEffect, useRef, useState } from "react";
import { listenBackfillLog } from "../app/api";
import { appendLog, BACKFILL_LOG_LIMIT, phaseOf } from "./backfillRules";

const nextFrame: (run: () => void) => void =
  typeof requestAnimationFrame === "function" ? (run) => requestAnimationFrame(run) : (run) => setTimeout(run, 16);

/** The backfill stream while the dialog is open: the last lines and the
 *  latest phase text. Lines are gathered and drawn at most once per frame,
 *  so a fast stream costs one render per frame, not one per line. */
export function useBackfillLog() {
  const [log, setLog] = useState<string[]>([]);
  const [phase, setPhase] = useState("");
  const pending = useRef<string[]>([]);
  const latestPhase = useRef<string | null>(null);
  const scheduled = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const flush = () => {
      scheduled.current = false;
      if (!alive.current) return;
      const lines = pending.current;
      pending.current = [];
      if (lines.length > 0) setLog((old) => appendLog(old, lines));
      if (latestPhase.current !== null) setPhase(latestPhase.current);
      latestPhase.current = null;
    };
    const unlisten = listenBackfillLog((line) => {
      const buffer = pending.current;
      buffer.push(line);
      if (buffer.length > 2 * BACKFILL_LOG_LIMIT) buffer.splice(0, buffer.length - BACKFILL_LOG_LIMIT);
      const p = phaseOf(line);
      if (p !== null) latestPhase.current = p;
      if (!scheduled.current) {
        scheduled.current = true;
        nextFrame(flush);
      }
    });
    return () => {
      alive.current = false;
      void unlisten.then((stop) => stop());
    };
  }, []);

  const clearLog = useCallback(() => {
    pending.current = [];
    setLog([]);
  }, []);

  return { log, phase, clearLog };
}
