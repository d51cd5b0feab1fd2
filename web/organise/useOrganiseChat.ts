import { useCallback, useEffect, useRef, useState } from "react";
import { failureDetail, failureText } from "../app";
import { fileopsApply, fileopsChat, fileopsPlan } from "../app/api";
import {
  actionsText,
  applyResultOf,
  chatResultOf,
  failureOf,
  okCount,
  planResultOf,
  type ApplyResult,
  type OrganiseOp,
  type PlanAction,
} from "./fileOps";
import {
  failedApplyLines,
  historyOf,
  newOrganiseMsgId,
  parseFailure,
  reportLines,
  splitOps,
  type ChatMessage,
  type PendingConfirm,
} from "./organiseRules";

export interface OrganiseInputs {
  batch: string;
  folders: readonly string[];
  /** `folders` is the batch's listed case folders (not an empty list while they load). */
  foldersKnown: boolean;
  /** Applies list operations in order; resolves to their warnings. */
  applyOps: (ops: OrganiseOp[]) => Promise<string[]>;
  onChanged: () => void;
}

export interface OrganiseChatState {
  messages: ChatMessage[];
  pending: PendingConfirm | null;
  parsing: boolean;
  applying: boolean;
  send: (text: string) => Promise<void>;
  confirm: () => Promise<void>;
  cancel: () => void;
}

const NO_RESULT: ApplyResult = { ok: false, done: 0, skipped: 0, errors: [], detail: [] };

/** The conversation of the organiser with its two jobs, parsing a request and
 *  applying a plan, each with its own flag: either may end first without
 *  freeing the other. The pending confirmation belongs to the batch it was
 *  planned for and goes when the batch changes. */
export function useOrganiseChat({
  batch,
  folders,
  foldersKnown,
  applyOps,
  onChanged,
}: OrganiseInputs): OrganiseChatState {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [pending, setPending] = useState<PendingConfirm | null>(null);
  const [parsing, setParsing] = useState(false);
  const [applying, setApplying] = useState(false);
  // The guards read these, not the drawn state: two clicks within one frame see the first.
  const live = useRef({ messages, parsing: false, applying: false, batch });

  useEffect(() => {
    if (live.current.batch === batch) return;
    live.current.batch = batch;
    setPending(null);
  }, [batch]);

  const append = useCallback((m: ChatMessage) => {
    live.current.messages = [...live.current.messages, m];
    setMessages(live.current.messages);
  }, []);

  const send = useCallback(
    async (input: string) => {
      const message = input.trim();
      if (!message || !foldersKnown || live.current.parsing || live.current.applying) return;
      const history = historyOf(live.current.messages);
      append({ id: newOrganiseMsgId(), role: "user", content: message });
      live.current.parsing = true;
      setParsing(true);
      const forBatch = batch;
      const current = () => live.current.batch === forBatch;
      try {
        const chat = await fileopsChat(forBatch, message, JSON.stringify(history), null, JSON.stringify(folders));
        const chatFailure = failureOf(chat);
        const reply = chatResultOf(chat);
        if (chatFailure !== null || !reply) throw new Refused(chatFailure ?? "");
        const { list, files } = splitOps(reply.operations);
        const id = newOrganiseMsgId();
        if (!current()) {
          append({
            id,
            role: "assistant",
            content: reply.reply,
            warnings: orNone(reply.warnings),
            ops: orNone(reply.operations),
            stale: true,
          });
          return;
        }
        const warnings = [...reply.warnings];
        if (list.length > 0) warnings.push(...(await applyOps(list)));
        let plan: PlanAction[] | undefined;
        if (files.length > 0 && current()) {
          const answer = await fileopsPlan(forBatch, JSON.stringify(files), null, null);
          const planFailure = failureOf(answer);
          const planned = planResultOf(answer);
          if (planFailure !== null || !planned) throw new Refused(planFailure ?? "");
          plan = planned.actions;
          warnings.push(...planned.warnings);
        }
        const stale = !current();
        append({
          id,
          role: "assistant",
          content: reply.reply,
          warnings: orNone(warnings),
          ops: orNone(reply.operations),
          plan,
          stale: stale || undefined,
        });
        if (stale) return;
        setPending(plan && okCount(plan) > 0 ? { ops: files, plan, messageId: id } : null);
      } catch (e) {
        append({
          id: newOrganiseMsgId(),
          role: "assistant",
          content: parseFailure(failureDetail(e)),
        });
      } finally {
        live.current.parsing = false;
        setParsing(false);
      }
    },
    [append, applyOps, batch, folders, foldersKnown],
  );

  const confirm = useCallback(async () => {
    const confirming = pending;
    if (!confirming || live.current.applying) return;
    live.current.applying = true;
    setApplying(true);
    const drop = () => setPending((p) => (p && p.messageId === confirming.messageId ? null : p));
    try {
      const answer = await fileopsApply(batch, actionsText(confirming.plan));
      const result = applyResultOf(answer) ?? NO_RESULT;
      const failure = failureOf(answer);
      const lines = failure !== null ? failedApplyLines(failure, result) : reportLines(result);
      append({ id: newOrganiseMsgId(), role: "assistant", content: lines.join("\n") });
      drop();
      onChanged();
    } catch (e) {
      append({ id: newOrganiseMsgId(), role: "assistant", content: "执行失败：" + failureText(e) });
    } finally {
      live.current.applying = false;
      setApplying(false);
    }
  }, [append, batch, onChanged, pending]);

  const cancel = useCallback(() => setPending(null), []);

  return { messages, pending, parsing, applying, send, confirm, cancel };
}

class Refused extends Error {}

function orNone<T>(list: T[]): T[] | undefined {
  return list.length > 0 ? list : undefined;
}
