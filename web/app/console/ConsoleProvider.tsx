import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { createConsoleCore } from "./consoleCore";
import type { ConsoleMessage, ConsoleVariant } from "./types";

export interface ConsoleValue {
  messages: ConsoleMessage[];
  activeBatch: string | null;
  appendMessage: (role: string, content: string, variant?: ConsoleVariant | string) => void;
  setActiveBatch: (batch: string | null) => void;
  clear: () => void;
}

/** The console's operations alone: they never change, so a component that
 *  only writes to the console is not drawn again for every message. */
export type ConsoleActions = Pick<ConsoleValue, "appendMessage" | "setActiveBatch" | "clear">;

const ConsoleContext = createContext<ConsoleValue | null>(null);
const ConsoleActionsContext = createContext<ConsoleActions | null>(null);

/** The console of the whole page: its messages, and the log of the batch it
 *  follows, loaded on every switch and written behind in small groups. */
export function ConsoleProvider({ children }: { children: ReactNode }) {
  const [messages, setMessages] = useState<ConsoleMessage[]>([]);
  const [activeBatch, setActiveBatchState] = useState<string | null>(null);
  const [core] = useState(() => createConsoleCore(setMessages, setActiveBatchState));

  // What is still pending goes to the log when the console goes away.
  useEffect(() => () => core.flush(), [core]);

  const value = useMemo<ConsoleValue>(
    () => ({
      messages,
      activeBatch,
      appendMessage: core.appendMessage,
      setActiveBatch: core.setActiveBatch,
      clear: core.clear,
    }),
    [messages, activeBatch, core],
  );
  const actions = useMemo<ConsoleActions>(
    () => ({ appendMessage: core.appendMessage, setActiveBatch: core.setActiveBatch, clear: core.clear }),
    [core],
  );
  return (
    <ConsoleActionsContext.Provider value={actions}>
      <ConsoleContext.Provider value={value}>{children}</ConsoleContext.Provider>
    </ConsoleActionsContext.Provider>
  );
}

export function useConsole(): ConsoleValue {
  const value = useContext(ConsoleContext);
  if (!value) throw new Error("useConsole 须在 ConsoleProvider 内使用");
  return value;
}

export function useConsoleActions(): ConsoleActions {
  const value = useContext(ConsoleActionsContext);
  if (!value) throw new Error("useConsole 须在 ConsoleProvider 内使用");
  return value;
}
