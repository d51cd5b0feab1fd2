import type { ConsoleMessage } from "../app";

// The key each message was last drawn with, and in which draw. A message
// object is never changed once made. Ids are no key: two messages of one
// millisecond may share one.
const drawnWith = new WeakMap<ConsoleMessage, { key: string; draw: number }>();
let draws = 0;
let made = 0;

/** The row keys of the messages in view. Each message that was in view at
 *  the draw before keeps its row, so only the rows of new messages are
 *  built, whether they came below the others or above them. When none was
 *  (more came than the view holds, or another list replaced the list), the
 *  rows are keyed by their place from the newest and refilled in place:
 *  refilling a row costs far less than building a new one. */
export function rowKeys(shown: readonly ConsoleMessage[]): string[] {
  const draw = ++draws;
  const kept = (message: ConsoleMessage) => {
    const last = drawnWith.get(message);
    return last !== undefined && last.draw === draw - 1 ? last.key : undefined;
  };
  const follows = shown.some((message) => kept(message) !== undefined);
  return shown.map((message, i) => {
    const key = follows ? (kept(message) ?? "m" + made++) : "p" + (shown.length - 1 - i);
    drawnWith.set(message, { key, draw });
    return key;
  });
}
