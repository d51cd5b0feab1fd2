import { consoleAppend, consoleClear, consoleTail } from "../api";
import { afterBatch } from "../bridge";
import {
  CONSOLE_LONG_LIST,
  CONSOLE_LONG_LIST_MS,
  CONSOLE_TAIL_LIMIT,
  messagesOfTail,
  newMessageId,
  streamPauseMs,
  toConsoleLine,
} from "./consoleLines";
import { ConsoleWriter } from "./consoleWriter";
import type { ConsoleMessage } from "./types";

type SetMessages = (update: ConsoleMessage[] | ((list: ConsoleMessage[]) => ConsoleMessage[])) => void;

/** The console's operations over the provider's two rendered values. They
 *  read the active batch as it is when they run, and keep their identity. */
export function createConsoleCore(setMessages: SetMessages, setActiveBatchState: (batch: string | null) => void) {
  let active: string | null = null;
  // Bumped on every switch: a tail that answers after the next switch is dropped.
  let switches = 0;

  const writer = new ConsoleWriter({
    append: consoleAppend,
    clear: consoleClear,
    dropped: (_batch, error, lines) =>
      appendMessage("system", `[console] ${lines} 条消息未能写入日志: ${String(error)}`, "error"),
  });

  // Messages appended before the list is next drawn join one update, so a
  // burst of output lines copies the (unbounded) list once, not once a line:
  // the lines of one batch of events are one update, made once the batch has
  // reached every listener. A long list is copied at most every
  // CONSOLE_LONG_LIST_MS while batches keep coming, and as soon as they pause.
  let open: ConsoleMessage[] | null = null;
  let length = 0;
  let publishedAt = -Infinity;
  let waiting: ReturnType<typeof setTimeout> | null = null;
  // The end of the batch being delivered is waited for once, not once a line.
  let endAsked = false;

  // The group last handed to an update: until the update is applied, new
  // lines still join it, and it is not handed again.
  let handed: ConsoleMessage[] | null = null;

  function publish(group: ConsoleMessage[]): void {
    waiting = null;
    handed = group;
    publishedAt = Date.now();
    setMessages((list) => {
      if (open === group) open = null;
      return list.concat(group);
    });
  }

  function batchEnded(): void {
    endAsked = false;
    const group = open;
    if (!group || group === handed) return;
    if (waiting !== null) clearTimeout(waiting);
    waiting = null;
    const now = Date.now();
    const wait = Math.min(publishedAt + CONSOLE_LONG_LIST_MS, now + streamPauseMs(now)) - now;
    if (length > CONSOLE_LONG_LIST && wait > 0) waiting = setTimeout(() => publish(group), wait);
    else publish(group);
  }

  function appendMessage(role: string, content: string, variant: string = "default"): void {
    const now = Date.now();
    const message: ConsoleMessage = { id: newMessageId(now), role, content, variant, timestamp: now };
    length += 1;
    if (open) open.push(message);
    else open = [message];
    if (!endAsked) {
      endAsked = true;
      afterBatch(batchEnded);
    }
    if (!active) return;
    if (sinceSwitch) sinceSwitch.push(message);
    else writer.add(active, toConsoleLine(message));
  }

  // A new list replaces everything before it, the open group included.
  function replaceMessages(list: ConsoleMessage[]): void {
    if (waiting !== null) clearTimeout(waiting);
    waiting = null;
    open = null;
    length = list.length;
    setMessages(list);
  }

  // Messages appended while the new batch's log loads belong to that batch:
  // they are shown at once and stay behind its stored lines. Their writes
  // wait until the log has been read, so the read never holds them too.
  let sinceSwitch: ConsoleMessage[] | null = null;

  // The writes held back go to the log of the batch they were appended for.
  function releaseHeld(): void {
    const held = sinceSwitch;
    sinceSwitch = null;
    if (held && active) for (const message of held) writer.add(active, toConsoleLine(message));
  }

  function setActiveBatch(batch: string | null): void {
    if (batch === active) return;
    releaseHeld();
    writer.flush();
    active = batch;
    const turn = ++switches;
    setActiveBatchState(batch);
    // Nothing of the batch before stays in view while this one's log loads.
    replaceMessages([]);
    if (!batch) return;
    sinceSwitch = [];
    const loaded = (tail: ConsoleMessage[]) => {
      if (turn !== switches) return;
      replaceMessages(tail.concat(sinceSwitch ?? []));
      releaseHeld();
    };
    // Lines written to this log before a quick switch away and back are read too.
    writer.afterWrites(batch, () => {
      consoleTail(batch, CONSOLE_TAIL_LIMIT).then(
        (answer) => loaded(messagesOfTail(answer)),
        () => loaded([]),
      );
    });
  }

  function clear(): void {
    // A log still loading is read from before the clear: its lines are dropped.
    releaseHeld();
    switches += 1;
    if (active) writer.clear(active);
    else writer.flush();
    replaceMessages([]);
  }

  // Going away, the writes held back for a log still loading are sent too.
  function flush(): void {
    releaseHeld();
    writer.flush();
  }

  return { appendMessage, setActiveBatch, clear, flush };
}
