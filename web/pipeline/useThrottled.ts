import { useEffect, useRef, useState } from "react";

/** The value as last drawn. A change is drawn at once after a quiet spell;
 *  during a burst of changes the next draw waits `ms` after the last one has
 *  been drawn, and at least three times as long as that draw took, so drawing
 *  never takes more than a quarter of the time however slow it is. In between
 *  only the newest value counts. */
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
    const wait = Math.max(0, t.drawn + Math.max(ms, 3 * t.cost) - Date.now());
    const timer = setTimeout(() => {
      t.asked = Date.now();
      setShown(value);
    }, wait);
    return () => clearTimeout(timer);
  }, [value, shown, ms]);

  return shown;
}
