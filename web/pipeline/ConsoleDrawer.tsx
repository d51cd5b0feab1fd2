import { useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { ConsoleMessage } from "../app";
import { writeItem } from "../app/storage";
import {
  CONSOLE_DRAWER_HEIGHT_KEY,
  CONSOLE_DRAWER_OPEN_KEY,
  boundedHeight,
  nextUnseen,
  storedHeight,
  storedOpen,
} from "./consoleDrawerRules";
import { ConsoleView } from "./ConsoleView";

export interface ConsoleDrawerProps {
  messages: ConsoleMessage[];
  running: string | null;
  batchName: string | null;
  onSend: (text: string) => void;
  onClear: () => void;
}

/** The console along the bottom edge: a header that is always there (whose
 *  console, how many messages came while closed, the step running) and, when
 *  open, the list with its input at the height the user dragged it to. */
export function ConsoleDrawer({ messages, running, batchName, onSend, onClear }: ConsoleDrawerProps) {
  const [open, setOpen] = useState(storedOpen);
  const [height, setHeight] = useState(storedHeight);
  // Messages that arrived while closed, counted from the length last seen.
  const [seen, setSeen] = useState({ length: messages.length, unseen: 0 });
  if (seen.length !== messages.length) {
    setSeen({ length: messages.length, unseen: nextUnseen(seen.unseen, seen.length, messages.length, open) });
  }
  const dragged = useRef(height);

  const toggle = () => {
    const next = !open;
    setOpen(next);
    writeItem(CONSOLE_DRAWER_OPEN_KEY, next ? "1" : "0");
    if (next) setSeen({ length: messages.length, unseen: 0 });
  };

  const startDrag = (e: ReactMouseEvent) => {
    e.preventDefault();
    const move = (ev: MouseEvent) => {
      dragged.current = boundedHeight(window.innerHeight - ev.clientY);
      setHeight(dragged.current);
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      writeItem(CONSOLE_DRAWER_HEIGHT_KEY, String(dragged.current));
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  return (
    <div className={"console-drawer" + (open ? " open" : "")} data-testid="console-drawer">
      {open && <div className="console-resize-handle" data-testid="console-resize" onMouseDown={startDrag} />}
      <div className="console-drawer-header" onClick={toggle}>
        <span className="console-drawer-caret">{open ? "▾" : "▸"}</span>
        <span className="console-drawer-title">控制台</span>
        <span className="console-drawer-ctx">{batchName ?? "全局"}</span>
        {!open && seen.unseen > 0 && <span className="console-drawer-badge">+{seen.unseen}</span>}
        {running !== null && <span className="badge badge-running">运行中：{running}</span>}
        <span className="console-drawer-actions">
          {messages.length > 0 && (
            <button
              type="button"
              className="chat-clear"
              title="清空"
              onClick={(e) => {
                e.stopPropagation();
                onClear();
              }}
            >
              清空
            </button>
          )}
        </span>
      </div>
      {open && (
        <div className="console-drawer-body" style={{ height }}>
          <ConsoleView messages={messages} running={running} onSend={onSend} />
        </div>
      )}
    </div>
  );
}
