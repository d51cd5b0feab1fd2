import { memo, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ModalFrame, runLock, type CaseRow } from "../app";
import { describeFileOp, okCount, type OrganiseOp } from "./fileOps";
import { actionLine, LIST_DOMAIN, planSummary, type ChatMessage } from "./organiseRules";
import { useOrganiseChat } from "./useOrganiseChat";

export interface BatchOrganiseChatProps {
  visible: boolean;
  onClose: () => void;
  batch: string;
  /** Every case folder of the batch, in the case list's order. */
  folders: string[];
  /** The folders have been listed: a request goes out only with the batch's list. */
  foldersKnown: boolean;
  /** A whole-batch run is going: a plan waits for its end (both would write the cases). */
  batchRunning: boolean;
  /** Dashboard rows; not used. */
  cases?: CaseRow[];
  /** Applies list operations in order; resolves to their warnings. */
  applyOps: (ops: OrganiseOp[]) => Promise<string[]>;
  /** Reloads the dashboard and the folders. */
  onChanged: () => void;
}

const PLACEHOLDER = "描述整理需求，Enter 发送、Shift+Enter 换行。如：只看姓王的，把诉状复制到「诉状」文件夹命名为 姓名";

/** The organiser chat of a batch. Kept mounted while a batch is selected, so
 *  its conversation outlives closing; `visible` only shows it. */
export function BatchOrganiseChat(props: BatchOrganiseChatProps) {
  const { visible, onClose, batch, folders, foldersKnown, batchRunning, applyOps, onChanged } = props;
  const chat = useOrganiseChat({ batch, folders, foldersKnown, applyOps, onChanged });
  const busy = chat.parsing || chat.applying;
  const end = useRef<HTMLDivElement | null>(null);
  const shown = chat.messages.length;
  useEffect(() => {
    const box = end.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [shown, chat.parsing, visible]);
  if (!visible) return null;
  return (
    <ModalFrame
      title={`对话整理 · 批次「${batch}」`}
      onClose={onClose}
      closeDisabled={busy}
      className="organise-modal"
      testId="organise-chat"
    >
      <div className="organise-conversation" ref={end}>
        {chat.messages.length === 0 && <EmptyHint />}
        {chat.messages.map((m) => (
          <MessageView
            key={m.id}
            message={m}
            confirmable={chat.pending?.messageId === m.id ? okCount(chat.pending.plan) : null}
            applying={chat.applying}
            batchRunning={batchRunning}
            onConfirm={chat.confirm}
            onCancel={chat.cancel}
          />
        ))}
        {chat.parsing && <div className="organise-msg organise-assistant">正在解析…</div>}
      </div>
      <OrganiseInput busy={busy} parsing={chat.parsing} waiting={!foldersKnown} onSend={chat.send} />
    </ModalFrame>
  );
}

function EmptyHint() {
  return (
    <div className="organise-hint">
      <div>用自然语言整理批次案件，例如：</div>
      <div>· 只看姓王的 / 按序号降序 / 重置列表</div>
      <div>· 把张三的显示名改为 重点-张三 / {"{案件识别码}_{姓名}"}</div>
      <div>· 把所有案件的诉状改名为 诉状_姓名</div>
      <div>· 把全部案件的诉状复制到「诉状」文件夹，命名为 姓名</div>
      <div className="organise-hint-faint">（把外部文件批量复制到案件，请用批次总览工具栏的「添加共享文件」按钮）</div>
    </div>
  );
}

interface MessageProps {
  message: ChatMessage;
  /** The number of "ok" actions when this reply owns the pending confirmation. */
  confirmable: number | null;
  applying: boolean;
  /** A whole-batch run is going: no plan is carried out meanwhile. */
  batchRunning: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** One message; drawn again only when it or its confirmation changes. */
const MessageView = memo(function MessageView(props: MessageProps) {
  const { message, confirmable, applying, batchRunning, onConfirm, onCancel } = props;
  const { ops, plan, warnings } = message;
  const lock = runLock(batchRunning);
  return (
    <div className={`organise-msg organise-${message.role}`} data-testid="organise-msg">
      {message.content && <div className="organise-content">{message.content}</div>}
      {ops?.map((op, i) => (
        <div key={i} className="organise-op">
          {describeFileOp(op)}
          {op["域"] === LIST_DOMAIN && !message.stale && <span className="fileops-tag">已生效</span>}
        </div>
      ))}
      {message.stale && <div className="organise-stale">（回复属于已切换走的批次，未执行）</div>}
      {plan && plan.length > 0 && (
        <div className="organise-plan">
          <div className="organise-plan-summary">{planSummary(plan)}</div>
          {plan.map((a, i) => {
            const line = actionLine(a);
            return (
              <div key={i} className={"fileops-action " + line.className} data-testid="fileops-action">
                {line.text}
                {line.external && <span className="fileops-tag">批次外</span>}
                {line.removes && <span className="fileops-tag fileops-tag-danger">源文件将被移除</span>}
              </div>
            );
          })}
        </div>
      )}
      {warnings?.map((w, i) => (
        <div key={i} className="organise-warning">
          ⚠ {w}
        </div>
      ))}
      {confirmable !== null && (
        <div className="organise-confirm">
          <button
            type="button"
            className="btn btn-primary"
            disabled={applying || lock.locked}
            title={lock.title()}
            onClick={onConfirm}
          >
            {applying ? "执行中…" : `确认执行（${confirmable} 项）`}
          </button>
          <button type="button" className="btn" disabled={applying} onClick={onCancel}>
            取消
          </button>
        </div>
      )}
    </div>
  );
});

interface InputProps {
  busy: boolean;
  parsing: boolean;
  /** The batch's case list is still loading: nothing can be sent yet. */
  waiting: boolean;
  onSend: (text: string) => void;
}

const WAITING_TIP = "案件列表加载中，加载完成后即可发送";

/** The input keeps its own text: a keystroke draws only this. */
const OrganiseInput = memo(function OrganiseInput({ busy, parsing, waiting, onSend }: InputProps) {
  const [value, setValue] = useState("");
  const send = () => {
    if (busy || waiting || !value.trim()) return;
    setValue("");
    onSend(value);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
    }
  };
  return (
    <div className="organise-input">
      <textarea
        rows={3}
        value={value}
        placeholder={PLACEHOLDER}
        disabled={busy}
        aria-label="整理需求"
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy || waiting || !value.trim()}
        title={waiting ? WAITING_TIP : undefined}
        onClick={send}
      >
        {parsing ? "解析中…" : "发送"}
      </button>
    </div>
  );
});
