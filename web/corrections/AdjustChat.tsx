import { useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from "react";
import { hasSplit, mainApplyLabel } from "./chatRules";
import { RulesPanel } from "./RulesPanel";
import type { AdjustOperation, AdjustRule, ApplyAdjustResult, ApplyMode } from "./types";
import { useAdjustChat, type Pending } from "./useAdjustChat";

export interface AdjustChatHandle {
  /** Shows operations built by the host as pending, like a chat reply's. */
  injectPending: (ops: AdjustOperation[], message: string) => void;
}

export interface AdjustChatProps {
  domain: string;
  batch: string;
  partyId: string | null;
  emptyHint: string;
  describeOp: (op: AdjustOperation | AdjustRule) => string;
  applyNote: (result: ApplyAdjustResult) => string;
  onRulesChanged: () => void;
  onChatPreview?: (preview: unknown) => void;
  extraApplyModes?: ApplyMode[];
  ref?: Ref<AdjustChatHandle>;
}

/** The correction chat of one domain, batch and case, with its rules panel. */
export function AdjustChat({
  domain,
  batch,
  partyId,
  emptyHint,
  describeOp,
  applyNote,
  onRulesChanged,
  onChatPreview,
  extraApplyModes = [],
  ref,
}: AdjustChatProps) {
  const chat = useAdjustChat({ domain, batch, partyId }, { applyNote, onRulesChanged, onChatPreview });
  useImperativeHandle(ref, () => ({ injectPending: chat.injectPending }), [chat.injectPending]);

  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = body.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [chat.messages, chat.sending]);

  return (
    <div className="ea-chat-wrap" data-ready={chat.ready}>
      <div className="ea-chat">
        <div className="ea-chat-body" ref={body}>
          {chat.messages.length === 0 && !chat.sending && <div className="chat-empty">{emptyHint}</div>}
          {chat.messages.map((m) => (
            <div key={m.id} className={"ea-msg " + m.role} data-testid="ea-msg">
              <div className="ea-msg-content">{m.content}</div>
              {m.operations?.map((op, i) => (
                <div key={i} className="ea-op">
                  {describeOp(op)}
                </div>
              ))}
              {m.warnings && m.warnings.length > 0 && (
                <div className="ea-op-warns">
                  {m.warnings.map((w, i) => (
                    <div key={i}>{"⚠ " + w}</div>
                  ))}
                </div>
              )}
              {chat.pending?.messageId === m.id && (
                <PendingButtons
                  pending={chat.pending}
                  applying={chat.applying}
                  modes={extraApplyModes}
                  onApply={chat.apply}
                  onCancel={chat.cancel}
                />
              )}
            </div>
          ))}
          {chat.sending && (
            <div className="ea-msg assistant">
              <div className="ea-msg-content">正在解析…</div>
            </div>
          )}
        </div>
        <ChatInput sending={chat.sending} onSend={chat.send} />
      </div>
      <RulesPanel
        batch={batch}
        rules={chat.rules}
        describeOp={describeOp}
        onRevoke={chat.revoke}
        onClear={chat.clearAll}
        onExport={() => void chat.exportRules()}
        onImport={() => void chat.importRules()}
      />
    </div>
  );
}

function PendingButtons(props: {
  pending: Pending;
  applying: boolean;
  modes: ApplyMode[];
  onApply: (scope: string | null) => void;
  onCancel: () => void;
}) {
  const { pending, applying, modes } = props;
  const split = hasSplit(pending.ops);
  return (
    <div className="ea-confirm">
      <button type="button" className="primary" disabled={applying} onClick={() => props.onApply(null)}>
        {mainApplyLabel(pending.ops, applying)}
      </button>
      {split &&
        modes.map((mode) => (
          <button key={mode.scope} type="button" disabled={applying} onClick={() => props.onApply(mode.scope)}>
            {mode.label}
          </button>
        ))}
      <button type="button" disabled={applying} onClick={props.onCancel}>
        取消
      </button>
    </div>
  );
}

/** The input row. Its text lives here, so a keystroke redraws only this row. */
function ChatInput({ sending, onSend }: { sending: boolean; onSend: (text: string) => boolean }) {
  const [input, setInput] = useState("");
  const submit = () => {
    if (onSend(input)) setInput("");
  };
  return (
    <div className="chat-input-row">
      <input
        className="chat-input"
        placeholder="用自然语言描述要做的调整…"
        value={input}
        disabled={sending}
        onChange={(e) => setInput(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            submit();
          }
        }}
      />
      <button type="button" className="chat-send primary" disabled={sending || input.trim() === ""} onClick={submit}>
        发送
      </button>
    </div>
  );
}
