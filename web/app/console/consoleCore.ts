import { consoleAppend, consoleClear, consoleTail } from "../api";
import { CONSOLE_TAIL_LIMIT, messagesOfTail, newMessageId, toConsoleLine } from "./consoleLines";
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

  function appendMessage(role: string, content: string, variant: string = "default"): void {
    const message: ConsoleMessage = { id: newMessageId(Date.now()), role, content, variant, timestamp: Date.now() };
    setMessages((list) => [...list, message]);
    if (active) writer.add(active, toConsoleLine(message));
  }

  function setActiveBatch(batch: string | null): void {
    if (batch === active) return;
    writer.flush();
    active = batch;
    const turn = ++switches;
    setActiveBatchState(batch);
    if (!batch) {
      setMessages([]);
      return;
    }
    consoleTail(batch, CONSOLE_TAIL_LIMIT).then(
      (answer) => turn === switches && setMessages(messagesOfTail(answer)),
      () => turn === switches && setMessages([]),
    );
  }

  function clear(): void {
    if (active) writer.clear(active);
    else writer.flush();
    setMessages([]);
  }

  return { appendMessage, setActiveBatch, clear, flush: () => writer.flush() };
}
