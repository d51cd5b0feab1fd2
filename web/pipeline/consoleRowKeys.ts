import type { ConsoleMessage } from "../app";

// A message object is never changed once made: its key stays with it for as
// long as it lives. Ids are no key: two messages of one millisecond may share one.
const keys = new WeakMap<ConsoleMessage, string>();
let made = 0;

/** The row keys of the messages in view. When the first of them was in view
 *  before (a few messages came), each row keeps its message's key, so only
 *  the new rows are drawn. When it was not (more came than the view holds),
 *  the rows are keyed by their place and refilled in place: refilling a row
 *  costs far less than building a new one. */
export function rowKeys(shown: readonly ConsoleMessage[]): string[] {
  const followsLastDraw = shown.length > 0 && keys.has(shown[0]);
  return shown.map((message, i) => {
    let key = keys.get(message);
    if (key === undefined) {
      key = "m" + made++;
      keys.set(message, key);
    }
    return followsLastDraw ? key : "p" + i;
  });
}
