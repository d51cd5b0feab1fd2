import { useEffect, useRef } from "react";

export const HEARTBEAT_PERIOD_MS = 300_000;
export const FOCUS_BEAT_MIN_GAP_MS = 60_000;

/** One beat. `isCurrent` turns false once this heartbeat has stopped, so a
 *  reply that arrives after a logout cannot touch the next session. */
export type Beat = (isCurrent: () => boolean) => void;

/** Keeps the session alive while `active`: a beat at once, one every five
 *  minutes, and one when the window gains focus unless the last beat began
 *  less than a minute ago (focus changes often; the service need not hear
 *  of each one). */
export function useHeartbeat(active: boolean, beat: Beat): void {
  const beatRef = useRef(beat);
  useEffect(() => {
    beatRef.current = beat;
  });

  useEffect(() => {
    if (!active) return;
    let current = true;
    let lastBeat = 0;
    const isCurrent = () => current;
    const run = (forced: boolean) => {
      const now = Date.now();
      if (!forced && now - lastBeat < FOCUS_BEAT_MIN_GAP_MS) return;
      lastBeat = now;
      beatRef.current(isCurrent);
    };
    const onFocus = () => run(false);

    run(true);
    const timer = setInterval(() => run(true), HEARTBEAT_PERIOD_MS);
    window.addEventListener("focus", onFocus);
    return () => {
      current = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [active]);
}
