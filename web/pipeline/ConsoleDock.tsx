import { memo, useCallback } from "react";
import { CONSOLE_DRAW_MS, useBatch, useConsole } from "../app";
import { ConsoleDrawer } from "./ConsoleDrawer";
import { useConsoleCommands } from "./useConsoleCommands";
import { useThrottled } from "./useThrottled";

const Drawer = memo(ConsoleDrawer);

/** The console drawer wired to the console, the running step, the selected
 *  batch and the slash commands. Only this part of the layout follows every
 *  message; the drawer itself draws a burst of them a few times a second. */
export function ConsoleDock() {
  const { messages, clear } = useConsole();
  const { running, currentBatch } = useBatch();
  const handleConsoleCommand = useConsoleCommands();
  const onSend = useCallback((text: string) => void handleConsoleCommand(text), [handleConsoleCommand]);
  const shown = useThrottled(messages, CONSOLE_DRAW_MS);
  return <Drawer messages={shown} running={running} batchName={currentBatch} onSend={onSend} onClear={clear} />;
}
