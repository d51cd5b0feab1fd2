import { batchGap, lastBatchAt } from "../batchPace";
import { isRecord } from "../values";
import type { ConsoleLine, ConsoleMessage } from "./types";

/** Lines asked of the log when the console switches to a batch. */
export const CONSOLE_TAIL_LIMIT = 200;
/** Milliseconds from the first message of a group to its write. */
export const CONSOLE_FLUSH_MS = 200;
/** A group of this size is written at once. */
export const CONSOLE_FLUSH_BATCH = 50;
/** How often, at most, the console drawer draws a stream of new messages.
 *  Without a GPU each draw paints the whole drawer on the processor, about
 *  30 ms of it between the page and the window for a drawer of the default
 *  height however little changed: a run's stream drawn four times a second
 *  cost the page more than a tenth of a core. Once a second keeps a stream
 *  moving in view, and a stream's end or a single message after a pause is
 *  still drawn at once. */
export const CONSOLE_DRAW_MS = 1000;
/** A list longer than this is copied for a new message at most every
 *  CONSOLE_LONG_LIST_MS while lines keep coming: the drawer's own pace, so
 *  each copy is drawn and none is made only to be passed over. A run of
 *  10,000 cases writes a line a case: copied at every batch of events, its
 *  list cost the page a copy of thousands of messages sixty times a second. */
export const CONSOLE_LONG_LIST = 1_000;
export const CONSOLE_LONG_LIST_MS = CONSOLE_DRAW_MS;
/** A stream of lines has paused once nothing came for this long. While
 *  lines keep coming the back end hands them to the page every 100 ms, and
 *  on two busy cores up to half as often again: a shorter wait took the gaps
 *  of a stream for pauses and drew the console at nearly every delivery.
 *  What waits for a stream's pace is shown then, not a whole pace later. */
export const STREAM_PAUSE_MS = 300;
/** The shortest pause, for a stream whose batches come back to back. */
export const STREAM_MIN_PAUSE_MS = 50;

/** How long the stream of lines under way must be quiet to have paused:
 *  three times the gap between its batches in the last second (batchGap),
 *  within STREAM_MIN_PAUSE_MS and STREAM_PAUSE_MS. A flood of lines the page
 *  takes batch after batch has ended once its batches stop, not 300 ms later;
 *  a stream at the back end's pace still waits the whole pause. */
export function streamPauseMs(now: number = Date.now()): number {
  const gap = batchGap(1000, now);
  if (gap === null) return STREAM_PAUSE_MS;
  return Math.min(STREAM_PAUSE_MS, Math.max(STREAM_MIN_PAUSE_MS, 3 * gap));
}

/** How long until the stream of lines has paused: until no batch of events
 *  has come for the pause its pace sets (streamPauseMs); 0 once it has, or
 *  when none ever came. */
export function untilStreamPaused(now: number = Date.now()): number {
  const last = lastBatchAt();
  return last === null ? 0 : Math.max(0, last + streamPauseMs(now) - now);
}

export function toConsoleLine(message: ConsoleMessage): ConsoleLine {
  return {
    ts: message.timestamp,
    role: message.role,
    variant: message.variant || "default",
    content: message.content,
  };
}

const FIVE_DIGITS = 36 ** 5;

/** The current time in milliseconds, a hyphen and the first five base-36
 *  digits after the point of a random number. Counted from an integer, not
 *  cut from the number's whole base-36 text: every output line makes one,
 *  and that text was the dearest part of taking a line in. */
export function newMessageId(now: number, random: () => number = Math.random): string {
  // The lines of one batch share their millisecond: its text is made once.
  if (now !== prefixOf) {
    prefixOf = now;
    prefix = now + "-";
  }
  return (
    prefix +
    Math.floor(random() * FIVE_DIGITS)
      .toString(36)
      .padStart(5, "0")
  );
}
let prefixOf = NaN;
let prefix = "";

/** The list a tail answer stands for; an answer that is not a list shows nothing. */
export function messagesOfTail(answer: unknown): ConsoleMessage[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((m): m is ConsoleMessage => isRecord(m));
}
