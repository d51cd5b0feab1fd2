import { DRAW_BEAT_MS } from "../beat";
import { isRecord } from "../values";
import type { ConsoleLine, ConsoleMessage } from "./types";

/** Lines asked of the log when the console switches to a batch. */
export const CONSOLE_TAIL_LIMIT = 200;
/** Milliseconds from the first message of a group to its write. */
export const CONSOLE_FLUSH_MS = 200;
/** A group of this size is written at once. */
export const CONSOLE_FLUSH_BATCH = 50;
/** How often, at most, the console drawer draws a stream of new messages. */
export const CONSOLE_DRAW_MS = DRAW_BEAT_MS;
/** A list longer than this is copied for a new message at most every
 *  CONSOLE_LONG_LIST_MS while lines keep coming: the drawer's own pace, so
 *  each copy is drawn and none is made only to be passed over. */
export const CONSOLE_LONG_LIST = 10_000;
export const CONSOLE_LONG_LIST_MS = CONSOLE_DRAW_MS;
/** A stream of lines has paused once nothing came for this long. Events
 *  reach the page at most once a frame, and on two busy cores the frames of
 *  a run's stream come 16 to 60 ms apart: a wait of a little over one frame
 *  took most of them for pauses and drew the console at almost every one.
 *  What waits for a stream's pace is shown then, not a whole pace later. */
export const STREAM_PAUSE_MS = 100;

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
  return (
    now +
    "-" +
    Math.floor(random() * FIVE_DIGITS)
      .toString(36)
      .padStart(5, "0")
  );
}

/** The list a tail answer stands for; an answer that is not a list shows nothing. */
export function messagesOfTail(answer: unknown): ConsoleMessage[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((m): m is ConsoleMessage => isRecord(m));
}
