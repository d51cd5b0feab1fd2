import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  applyAdjust,
  chatAdjust,
  clearAdjustRules,
  exportAdjustRules,
  importAdjustRules,
  listAdjustRules,
  loadAdjustHistory,
  revokeAdjustRule,
  saveAdjustHistory,
} from "../app/api";
import { openDialog, saveDialog } from "../app/bridge";
import {
  applyMessages,
  clearConfirmText,
  exportFileName,
  historyJson,
  IMPORT_MODE_QUESTION,
  importMessages,
  newMessage,
  onePath,
  PENDING_NOTE,
  RULES_FILTERS,
  SAVE_QUIET_MS,
  savedJson,
} from "./chatRules";
import { applyResultOf, chatResultOf, exportedOf, failureOf, historyOf, importResultOf, rulesOf } from "./readers";
import type { AdjustChatMessage, AdjustOperation, AdjustRule, AdjustSubject, ApplyAdjustResult } from "./types";

export interface Pending {
  ops: AdjustOperation[];
  message: string;
  messageId: string;
}

export interface ChatHooks {
  applyNote: (result: ApplyAdjustResult) => string;
  onRulesChanged: () => void;
  onChatPreview?: (preview: unknown) => void;
}

/** Everything of one subject: a change of subject starts all of it afresh. */
interface Held {
  key: string;
  messages: AdjustChatMessage[];
  pending: Pending | null;
  rules: AdjustRule[];
  /** The first rule list of this subject has answered. */
  rulesLoaded: boolean;
  /** The history load of this subject has answered (or there is none to load). */
  settled: boolean;
  sending: boolean;
  applying: boolean;
}

interface WaitingSave {
  subject: AdjustSubject;
  messages: AdjustChatMessage[];
  timer: ReturnType<typeof setTimeout>;
}

const subjectKey = (s: AdjustSubject) => JSON.stringify([s.domain, s.batch, s.partyId]);

function fresh(key: string, subject: AdjustSubject): Held {
  return {
    key,
    messages: [],
    pending: null,
    rules: [],
    rulesLoaded: false,
    settled: subject.partyId === null,
    sending: false,
    applying: false,
  };
}

/** The text of a rejected call or of an answer that says `ok` false. */
function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/** The state and the actions of one correction chat. Every load, send and
 *  apply belongs to the subject it was made for: an answer that comes back
 *  after the subject changed is dropped, and a save waiting when the subject
 *  changes or the view closes is sent at once, for its own subject. */
export function useAdjustChat(subject: AdjustSubject, hooks: ChatHooks) {
  const { domain, batch, partyId } = subject;
  const key = subjectKey(subject);
  const [held, setHeld] = useState<Held>(() => fresh(key, subject));
  let state = held;
  if (held.key !== key) {
    state = fresh(key, subject);
    setHeld(state);
  }
  const shownKey = useRef(key);
  useLayoutEffect(() => {
    shownKey.current = key;
  }, [key]);
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  /** Changes the state only while it still belongs to `forKey`. */
  const update = useCallback((forKey: string, change: (h: Held) => Held) => {
    setHeld((h) => (h.key === forKey ? change(h) : h));
  }, []);
  const say = useCallback(
    (forKey: string, ...texts: string[]) =>
      update(forKey, (h) => ({ ...h, messages: [...h.messages, ...texts.map((t) => newMessage("assistant", t))] })),
    [update],
  );

  const reloadRules = useCallback(
    (forKey: string, s: AdjustSubject) => {
      listAdjustRules(s.domain, s.batch).then(
        (answer) => update(forKey, (h) => ({ ...h, rulesLoaded: true, rules: rulesOf(answer) ?? [] })),
        () => update(forKey, (h) => ({ ...h, rulesLoaded: true, rules: [] })),
      );
    },
    [update],
  );

  // Opening and a change of subject: rules, then the case's conversation.
  useEffect(() => {
    const s: AdjustSubject = { domain, batch, partyId };
    reloadRules(key, s);
    if (partyId === null) return;
    const settle = (loaded: AdjustChatMessage[]) =>
      update(key, (h) => (h.settled ? h : { ...h, settled: true, messages: [...loaded, ...h.messages] }));
    loadAdjustHistory(domain, batch, partyId).then(
      (answer) => settle(historyOf(answer) ?? []),
      () => settle([]),
    );
  }, [key, domain, batch, partyId, reloadRules, update]);

  // Saving: 500 ms after the last change of the list, once the subject's own
  // history is in. A change of subject or closing the view sends a waiting save at once.
  const waiting = useRef<WaitingSave | null>(null);
  const flush = useCallback(() => {
    const w = waiting.current;
    if (!w) return;
    waiting.current = null;
    clearTimeout(w.timer);
    const { domain: d, batch: b, partyId: p } = w.subject;
    if (p !== null) saveAdjustHistory(d, b, p, savedJson(w.messages)).catch(() => {});
  }, []);
  const messages = state.messages;
  const settled = state.settled;
  useEffect(() => {
    if (waiting.current) clearTimeout(waiting.current.timer);
    waiting.current = null;
    if (!settled || partyId === null || messages.length === 0) return;
    waiting.current = { subject: { domain, batch, partyId }, messages, timer: setTimeout(flush, SAVE_QUIET_MS) };
  }, [messages, settled, domain, batch, partyId, flush]);
  useEffect(() => flush, [key, flush]);

  const send = useCallback(
    (input: string) => {
      const request = input.trim();
      if (!request || state.sending) return false;
      const before = state.messages;
      update(key, (h) => ({ ...h, sending: true, messages: [...h.messages, newMessage("user", request)] }));
      chatAdjust(domain, batch, request, historyJson(before), partyId)
        .then((answer) => {
          const result = chatResultOf(answer);
          if (!result) throw failureOf(answer) ?? "未知错误";
          if (shownKey.current !== key) return;
          const reply = newMessage("assistant", result.reply, {
            operations: result.operations,
            warnings: result.warnings,
          });
          update(key, (h) => ({
            ...h,
            messages: [...h.messages, reply],
            pending:
              result.operations.length > 0 ? { ops: result.operations, message: request, messageId: reply.id } : null,
          }));
          hooksRef.current.onChatPreview?.(result.preview ?? null);
        })
        .catch((e: unknown) => say(key, "解析失败：" + errorText(e)))
        .finally(() => update(key, (h) => ({ ...h, sending: false })));
      return true;
    },
    [state.sending, state.messages, key, domain, batch, partyId, update, say],
  );

  const apply = useCallback(
    (scope: string | null) => {
      const pending = state.pending;
      if (!pending || state.applying) return;
      update(key, (h) => ({ ...h, applying: true }));
      applyAdjust(domain, batch, JSON.stringify(pending.ops), pending.message, partyId, scope)
        .then((answer) => {
          const result = applyResultOf(answer);
          if (!result) throw failureOf(answer) ?? "未知错误";
          say(key, ...applyMessages(result, hooksRef.current.applyNote(result)));
          // A reply that came in meanwhile proposed something newer: it stays.
          update(key, (h) => (h.pending?.messageId === pending.messageId ? { ...h, pending: null } : h));
          reloadRules(key, { domain, batch, partyId });
          hooksRef.current.onRulesChanged();
        })
        .catch((e: unknown) => say(key, "应用失败：" + errorText(e)))
        .finally(() => update(key, (h) => ({ ...h, applying: false })));
    },
    [state.pending, state.applying, key, domain, batch, partyId, update, say, reloadRules],
  );

  const cancel = useCallback(() => update(key, (h) => ({ ...h, pending: null })), [key, update]);

  const injectPending = useCallback(
    (ops: AdjustOperation[], message: string) => {
      if (ops.length === 0) return;
      const user = newMessage("user", message);
      const note = newMessage("assistant", PENDING_NOTE, { operations: ops });
      update(key, (h) => ({
        ...h,
        messages: [...h.messages, user, note],
        pending: { ops, message, messageId: note.id },
      }));
    },
    [key, update],
  );

  /** Runs a rule command; on success reloads the rules and tells the host. */
  const ruleCommand = useCallback(
    (call: Promise<unknown>, prefix: string, after?: (answer: unknown) => string[]) => {
      call
        .then((answer) => {
          const failure = failureOf(answer);
          if (failure !== null) throw failure;
          if (after) say(key, ...after(answer));
          reloadRules(key, { domain, batch, partyId });
          hooksRef.current.onRulesChanged();
        })
        .catch((e: unknown) => say(key, prefix + errorText(e)));
    },
    [key, domain, batch, partyId, say, reloadRules],
  );

  const revoke = useCallback(
    (rule: AdjustRule) => ruleCommand(revokeAdjustRule(domain, batch, rule.id), "删除规则失败："),
    [ruleCommand, domain, batch],
  );

  const clearAll = useCallback(() => {
    if (!window.confirm(clearConfirmText(batch, state.rules.length))) return;
    ruleCommand(clearAdjustRules(domain, batch), "清空失败：");
  }, [ruleCommand, domain, batch, state.rules.length]);

  const exportRules = useCallback(async () => {
    try {
      const path = onePath(await saveDialog({ defaultPath: exportFileName(batch, domain), filters: RULES_FILTERS }));
      if (!path) return;
      const answer = await exportAdjustRules(domain, batch, path);
      const exported = exportedOf(answer);
      if (exported === null) throw failureOf(answer) ?? "未知错误";
      say(key, `已导出 ${exported} 条规则到 ${path}`);
    } catch (e) {
      say(key, "导出失败：" + errorText(e));
    }
  }, [domain, batch, key, say]);

  const importRules = useCallback(async () => {
    try {
      const path = onePath(await openDialog({ multiple: false, directory: false, filters: RULES_FILTERS }));
      if (!path) return;
      const mode = window.confirm(IMPORT_MODE_QUESTION) ? "replace" : "merge";
      const answer = await importAdjustRules(domain, batch, path, mode);
      const result = importResultOf(answer);
      if (!result) throw failureOf(answer) ?? "未知错误";
      say(key, ...importMessages(result, mode));
      reloadRules(key, { domain, batch, partyId });
      hooksRef.current.onRulesChanged();
    } catch (e) {
      say(key, "导入失败：" + errorText(e));
    }
  }, [domain, batch, partyId, key, say, reloadRules]);

  return {
    messages: state.messages,
    pending: state.pending,
    rules: state.rules,
    sending: state.sending,
    applying: state.applying,
    /** The subject's rules and conversation are in. */
    ready: state.rulesLoaded && state.settled,
    send,
    apply,
    cancel,
    injectPending,
    revoke,
    clearAll,
    exportRules,
    importRules,
  };
}
