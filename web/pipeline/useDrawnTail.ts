import { useEffect, useMemo, useState } from "react";
import type { ConsoleMessage } from "../app";

/** Rows built per frame while a long list fills an empty view. */
export const CONSOLE_ROWS_PER_FRAME = 40;

interface Drawn {
  shown: readonly ConsoleMessage[];
  /** The oldest message drawn while older ones wait for their frame; null when all are drawn. */
  from: ConsoleMessage | null;
}

/** The part of `shown` to draw: all of it, except while a long list fills a
 *  view that showed nothing (a batch's stored lines as its console opens).
 *  Then the newest rows come first and older ones above them, a frame's worth
 *  at a time, so no one task builds hundreds of rows. Messages that come
 *  meanwhile are drawn below at once. */
export function useDrawnTail(shown: readonly ConsoleMessage[]): readonly ConsoleMessage[] {
  const [drawn, setDrawn] = useState<Drawn>(() => ({ shown, from: startOf(shown) }));
  let { from } = drawn;
  if (drawn.shown !== shown) {
    from = drawn.shown.length === 0 ? startOf(shown) : from !== null && shown.includes(from) ? from : null;
    setDrawn({ shown, from });
  }

  useEffect(() => {
    if (from === null) return;
    const frame = requestAnimationFrame(() => setDrawn((d) => ({ shown: d.shown, from: earlier(d) })));
    return () => cancelAnimationFrame(frame);
  }, [from]);

  return useMemo(() => (from === null ? shown : shown.slice(Math.max(0, shown.indexOf(from)))), [shown, from]);
}

// Where a list that comes into an empty view starts being drawn.
function startOf(shown: readonly ConsoleMessage[]): ConsoleMessage | null {
  return shown.length > CONSOLE_ROWS_PER_FRAME ? shown[shown.length - CONSOLE_ROWS_PER_FRAME] : null;
}

function earlier({ shown, from }: Drawn): ConsoleMessage | null {
  if (from === null) return null;
  const at = shown.indexOf(from) - CONSOLE_ROWS_PER_FRAME;
  return at > 0 ? shown[at] : null;
}
