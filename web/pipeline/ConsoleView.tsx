import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ConsoleMessage } from "../app";
import { rowKeys } from "./consoleRowKeys";
import { CONSOLE_AUTOSCROLL_IDLE_MS, CONSOLE_VISIBLE_MESSAGES, atBottom, formatClock } from "./consoleDrawerRules";
import { useDrawnTail } from "./useDrawnTail";

interface Props {
  messages: ConsoleMessage[];
  running: string | null;
  onSend: (text: string) => void;
}

/** The console's messages (the newest ones) and its input line. The list
 *  follows new messages until the user scrolls up, and again once the user
 *  has left it alone for a while. */
export function ConsoleView({ messages, running, onSend }: Props) {
  const [following, setFollowing] = useState(true);
  const [input, setInput] = useState("");
  const bodyRef = useRef<HTMLDivElement>(null);
  const bottom = useRef(true);
  const lastInteraction = useRef(0);
  // The list's own scroll to its newest message: neither an interaction nor
  // anything to measure (a measure there lays out the whole page at once).
  const ownScroll = useRef(false);

  const shown = useMemo(() => messages.slice(-CONSOLE_VISIBLE_MESSAGES), [messages]);
  const drawn = useDrawnTail(shown, following);
  const keys = useMemo(() => rowKeys(drawn), [drawn]);
  // While the user reads older lines, the rows still to come arrive above
  // them: the list moves down by their height, so what was read stays put.
  const above = useRef<{ first: ConsoleMessage; height: number } | null>(null);

  useLayoutEffect(() => {
    const el = bodyRef.current;
    const filling = drawn.length < shown.length;
    if (following || !el || drawn.length === 0 || (!filling && above.current === null)) {
      above.current = null;
      return;
    }
    const height = el.scrollHeight;
    const was = above.current;
    if (was !== null && drawn[0] !== was.first && drawn.indexOf(was.first) > 0) {
      ownScroll.current = true;
      el.scrollTop += height - was.height;
      requestAnimationFrame(() => {
        ownScroll.current = false;
      });
    }
    above.current = filling ? { first: drawn[0], height } : null;
  }, [drawn, shown, following]);

  // Scrolled in the frame that draws the new messages rather than in the
  // task that made them: reading the list's height lays out the whole page
  // at once, which a view just switched to would do on top of its drawing.
  useLayoutEffect(() => {
    const el = bodyRef.current;
    if (!following || !el) return;
    const frame = requestAnimationFrame(() => {
      // Its scroll event comes in the next frame, before that frame's callbacks.
      ownScroll.current = true;
      el.scrollTop = el.scrollHeight;
      requestAnimationFrame(() => {
        ownScroll.current = false;
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [drawn, following]);

  useEffect(() => {
    if (following) return;
    const timer = setInterval(() => {
      if (Date.now() - lastInteraction.current > CONSOLE_AUTOSCROLL_IDLE_MS) {
        bottom.current = true;
        setFollowing(true);
      }
    }, 500);
    return () => clearInterval(timer);
  }, [following]);

  const touched = () => {
    lastInteraction.current = Date.now();
  };
  const onScroll = () => {
    if (ownScroll.current) {
      ownScroll.current = false;
      return;
    }
    touched();
    const el = bodyRef.current;
    if (!el) return;
    const now = atBottom(el);
    if (now !== bottom.current) {
      bottom.current = now;
      setFollowing(now);
    }
  };
  const send = () => {
    const text = input.trim();
    if (!text || running !== null) return;
    onSend(text);
    setInput("");
  };

  return (
    <div className="chat-console">
      <div
        className="chat-body"
        ref={bodyRef}
        data-testid="console-list"
        aria-busy={drawn.length < shown.length}
        onScroll={onScroll}
        onWheel={touched}
        onMouseDown={touched}
      >
        {shown.length === 0 ? (
          <div className="chat-empty">输入 /help 查看命令，或点击顶部按钮运行流水线</div>
        ) : (
          drawn.map((m, i) => <ConsoleLine key={keys[i]} message={m} />)
        )}
      </div>
      <div className="chat-input-row">
        <input
          className="chat-input"
          placeholder="输入 /help 查看命令..."
          value={input}
          disabled={running !== null}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            touched();
            if (e.key === "Enter") send();
          }}
        />
        <button
          type="button"
          className="chat-send btn btn-primary"
          disabled={running !== null || input.trim() === ""}
          onClick={send}
        >
          发送
        </button>
      </div>
    </div>
  );
}

// A message never changes once made: a row is drawn again only when another message takes its place.
const ConsoleLine = memo(function ConsoleLine({ message }: { message: ConsoleMessage }) {
  return (
    <div className={`chat-message ${message.role} ${message.variant || "default"}`}>
      <div className="chat-bubble">
        <div className="chat-meta">
          <span className="chat-role">{message.role === "user" ? "我" : "系统"}</span>
          <span className="chat-time">{formatClock(message.timestamp)}</span>
        </div>
        <div className="chat-content">{message.content}</div>
      </div>
    </div>
  );
});
