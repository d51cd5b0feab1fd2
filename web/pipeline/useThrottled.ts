import { useEffect, useRef, useState } from "react";

/** However slow drawing is, a change waits no longer than this. */
const MAX_GAP_MS = 1000;

/** The value as last drawn. A change is drawn at once after a quiet spell;
 *  during a burst of changes the next draw waits `ms` after the last one has
 *  been drawn, and at least three times as long as that draw took, so drawing
 *  takes no more than a quarter of the time (up to a wait of a second). In
 *  between only the newest value counts. */
export function useThrottled<T>(value: T, ms: number): T {
  const [shown, setShown] = useState(value);
  // When the last draw was asked for and when it was done (0: never).
  const timing = useRef({ asked: 0, drawn: 0, cost: 0 });

  useEffect(() => {
    const t = timing.current;
    if (t.asked === 0) return;
    t.drawn = Date.now();
    t.cost = t.drawn - t.asked;
  }, [shown]);

  useEffect(() => {
    if (Object.is(value, shown)) return;
    const t = timing.current;
    const gap = Math.min(MAX_GAP_MS, Math.max(ms, 3 * t.cost));
    const wait = Math.max(0, t.drawn + gap - Date.now());
    const timer = setTimeout(() => {
      t.asked = Date.now();
      setShown(value);
    }, wait);
    return () => clearTimeout(timer);
  }, [value, shown, ms]);

  return shown;
}
