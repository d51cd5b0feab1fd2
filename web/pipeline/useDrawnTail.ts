import { useEffect, useMemo, useState } from "react";
import { type ConsoleMessage, untilStreamPaused } from "../app";

/** The newest rows of a long list drawn into an empty view, drawn first:
 *  enough to fill the tallest console (480 px; a one-line row and the gap
 *  above it take 52 px) with a few to spare. Rows drawn for the first time
 *  cost the most: a batch's stored lines drawn into its console as it opens
 *  took a 26-53 ms task at 40 rows on two busy cores, 25-36 ms at 12. */
export const CONSOLE_FIRST_ROWS = 12;
/** The most new rows one draw brings at once into a list in view: a stream
 *  that brings more is drawn newest first, this many of them. */
export const CONSOLE_ROWS_PER_FRAME = 40;
/** Older rows built per frame above them, until the list is whole. At 40 a
 *  frame a stream's 460 older rows took twelve frames, each painted; at 80
 *  the fill made no long task on two busy cores, at 120 it made one. */
export const CONSOLE_FILL_ROWS_PER_FRAME = 80;

interface Drawn {
  shown: readonly ConsoleMessage[];
  /** The oldest message drawn while older ones wait for their frame; null when all are drawn. */
  from: ConsoleMessage | null;
  /** The older ones wait for the stream of lines to pause. */
  waiting: boolean;
}

/** The part of `shown` to draw. Mostly all of it; but a list that brings
 *  more than a frame's worth of new rows, into a view that follows the newest
 *  message, is drawn newest first: the newest rows at once and older ones
 *  above them a frame's worth at a time, so no one task builds hundreds of
 *  rows. Into an empty view (a batch's stored lines as its console opens) it
 *  starts with just what fills the view, and the older rows come in the
 *  frames that follow. While a run's lines stream in, each draw brings
 *  hundreds of them and only the newest are in view: the older rows wait
 *  until the stream pauses, or until the user scrolls up to read them.
 *  Messages that come meanwhile are drawn below at once. */
export function useDrawnTail(shown: readonly ConsoleMessage[], following: boolean): readonly ConsoleMessage[] {
  const [drawn, setDrawn] = useState<Drawn>(() => ({
    shown,
    from: startOf(shown, CONSOLE_FIRST_ROWS),
    waiting: false,
  }));
  let { from, waiting } = drawn;
  if (drawn.shown !== shown) {
    ({ from, waiting } = afterChange(drawn, shown, following));
    setDrawn({ shown, from, waiting });
  }

  useEffect(() => {
    if (from === null) return;
    if (waiting && following) {
      // Asked again when the stream would have paused, were no batch to come meanwhile.
      let timer = 0;
      const check = () => {
        const wait = untilStreamPaused();
        if (wait === 0) setDrawn((d) => ({ ...d, waiting: false }));
        else timer = window.setTimeout(check, wait);
      };
      check();
      return () => clearTimeout(timer);
    }
    const frame = requestAnimationFrame(() => setDrawn((d) => ({ ...d, from: earlier(d) })));
    return () => cancelAnimationFrame(frame);
  }, [from, waiting, following]);

  return useMemo(() => (from === null ? shown : shown.slice(Math.max(0, shown.indexOf(from)))), [shown, from]);
}

// Where the drawing of a list that replaced `d.shown` starts, and whether its older rows wait.
function afterChange(d: Drawn, shown: readonly ConsoleMessage[], following: boolean): Omit<Drawn, "shown"> {
  if (d.shown.length === 0) return { from: startOf(shown, CONSOLE_FIRST_ROWS), waiting: false };
  if (following && newSince(d.shown, shown) > CONSOLE_ROWS_PER_FRAME) {
    return { from: startOf(shown, CONSOLE_ROWS_PER_FRAME), waiting: untilStreamPaused() > 0 };
  }
  // A start that left the list leaves only drawn rows behind it.
  const from = d.from !== null && shown.includes(d.from) ? d.from : null;
  return { from, waiting: from !== null && d.waiting };
}

// How many messages of `after` came after the newest one of `before`: all of them when it is gone.
function newSince(before: readonly ConsoleMessage[], after: readonly ConsoleMessage[]): number {
  const at = after.lastIndexOf(before[before.length - 1]);
  return at < 0 ? after.length : after.length - 1 - at;
}

// Where a list starts being drawn when its newest `rows` come first.
function startOf(shown: readonly ConsoleMessage[], rows: number): ConsoleMessage | null {
  return shown.length > rows ? shown[shown.length - rows] : null;
}

function earlier({ shown, from }: Drawn): ConsoleMessage | null {
  if (from === null) return null;
  const at = shown.indexOf(from) - CONSOLE_FILL_ROWS_PER_FRAME;
  return at > 0 ? shown[at] : null;
}
