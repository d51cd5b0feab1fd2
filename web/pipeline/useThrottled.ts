import { useEffect, useRef, useState } from "react";
import { streamPauseMs } from "../app";

/** However slow drawing is, a change waits no longer than this. */
const MAX_GAP_MS = 1000;

interface Timing {
  /** When the last draw was asked for and when it was done (0: never), and what it took. */
  asked: number;
  drawn: number;
  cost: number;
  /** The value last seen changing, and when; whether it had been still
   *  for a pause before that change. */
  seen: unknown;
  changedAt: number;
  afterPause: boolean;
}

/** When the newest change is drawn. While changes keep coming, the next draw
 *  waits `ms` after the last one, and at least three times as long as that
 *  draw took, so drawing takes no more than a quarter of the time (up to a
 *  wait of a second). Once they pause, the newest is drawn at once, within
 *  that quarter: a stream's end is not left waiting for the stream's pace.
 *  A change that came a pause after the one before it is no part of a
 *  stream: it is drawn at once too. (The console's list changes only once
 *  its own stream of lines has paused, or at its own pace; waiting for a
 *  second pause after that drew a run's last lines twice as late.) */
export function nextDrawAt(t: Pick<Timing, "drawn" | "cost" | "changedAt" | "afterPause">, ms: number): number {
  const floor = t.drawn + Math.min(MAX_GAP_MS, 3 * t.cost);
  if (t.afterPause) return floor;
  const paced = t.drawn + Math.min(MAX_GAP_MS, Math.max(ms, 3 * t.cost));
  const paused = Math.max(t.changedAt + streamPauseMs(), floor);
  return Math.min(paced, paused);
}

/** The value as last drawn: a change after a quiet spell at once, a stream
 *  of changes at the pace of `nextDrawAt`, only the newest value counting in
 *  between, and the last one of a stream as soon as the stream pauses. */
export function useThrottled<T>(value: T, ms: number): T {
  const [shown, setShown] = useState(value);
  const timing = useRef<Timing>({ asked: 0, drawn: 0, cost: 0, seen: value, changedAt: 0, afterPause: false });

  useEffect(() => {
    const t = timing.current;
    if (t.asked === 0) return;
    t.drawn = Date.now();
    t.cost = t.drawn - t.asked;
  }, [shown]);

  useEffect(() => {
    const t = timing.current;
    if (!Object.is(value, t.seen)) {
      const now = Date.now();
      t.afterPause = now - t.changedAt >= streamPauseMs(now);
      t.seen = value;
      t.changedAt = now;
    }
    if (Object.is(value, shown)) return;
    const timer = setTimeout(
      () => {
        t.asked = Date.now();
        setShown(value);
      },
      Math.max(0, nextDrawAt(t, ms) - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [value, shown, ms]);

  return shown;
}
