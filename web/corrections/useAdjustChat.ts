import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { answerKey, failureText, UNKNOWN_ERROR, useAnswerStore, useKeyedState, type AnswerStore } from "../app";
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

/** Everything of one subject, kept under it while the page lives. */
interface Held {
  messages: AdjustChatMessage[];
  pending: Pending | null;
  rules: AdjustRule[];
  /** The latest rule list of this subject has answered. */
  rulesLoaded: boolean;
  /** The history of this subject is in (or there is none to load). */
  settled: boolean;
  /** Its load has been asked for. */
  historyAsked: boolean;
  sending: boolean;
  applying: boolean;
}

interface WaitingSave {
  subject: AdjustSubject;
  messages: AdjustChatMessage[];
  timer: ReturnType<typeof setTimeout>;
}

const chatKey = (s: AdjustSubject) => answerKey("adjust-chat", s.domain, s.batch, s.partyId);

function fresh(subject: AdjustSubject): Held {
  const none = subject.partyId === null;
  return {
    messages: [],
    pending: null,
    rules: [],
    rulesLoaded: false,
    settled: none,
    historyAsked: none,
    sending: false,
    applying: false,
  };
}

// The lists sent to a memory file: a view letting go of its subject writes
// the subject's list as it stands unless it has gone already.
const sent = new WeakSet<readonly AdjustChatMessage[]>();

function saveNow(subject: AdjustSubject, messages: readonly AdjustChatMessage[]) {
  const { domain, batch, partyId } = subject;
  if (partyId !== null && messages.length > 0) {
    sent.add(messages);
    saveAdjustHistory(domain, batch, partyId, savedJson(messages)).catch(() => {});
  }
}

/** Changes what is held for `subject`. A change made while no view shows the
 *  subject (an answer that came after the user moved on) is saved at once:
 *  the view that shows a subject saves it itself, 500 ms after its last change. */
function change(store: AnswerStore, subject: AdjustSubject, edit: (h: Held) => Held) {
  const key = chatKey(subject);
  const before = store.read<Held>(key);
  store.write<Held>(key, (h) => edit(h ?? fresh(subject)));
  const now = store.read<Held>(key);
  const moved = now?.messages !== before?.messages || now?.settled !== before?.settled;
  if (now && moved && now.settled && !store.shown(key)) saveNow(subject, now.messages);
}

/** The state and the actions of one correction chat. Every load, send and
 *  apply belongs to the subject it was made for and lands there, whatever the
 *  view shows meanwhile: a reply that comes after a switch to another case is
 *  in its own case's conversation (with its pending buttons) when that case
 *  is shown again, and in its chat memory file. */
export function useAdjustChat(subject: AdjustSubject, hooks: ChatHooks) {
  const { domain, batch, partyId } = subject;
  const store = useAnswerStore();
  const key = chatKey(subject);
  const [held] = useKeyedState<Held | null>(key, null);
  const state = held ?? fresh(subject);
  const hooksRef = useRef(hooks);
  useLayoutEffect(() => {
    hooksRef.current = hooks;
  });

  const say = useCallback(
    (s: AdjustSubject, ...texts: string[]) =>
      change(store, s, (h) => ({ ...h, messages: [...h.messages, ...texts.map((t) => newMessage("assistant", t))] })),
    [store],
  );

  const reloadRules = useCallback(
    (s: AdjustSubject) => {
      listAdjustRules(s.domain, s.batch).then(
        (answer) => change(store, s, (h) => ({ ...h, rulesLoaded: true, rules: rulesOf(answer) ?? [] })),
        () => change(store, s, (h) => ({ ...h, rulesLoaded: true, rules: [] })),
      );
    },
    [store],
  );

  // Each showing of a subject: its rules; its conversation once, from its
  // chat memory file, unless the page holds it already.
  useEffect(() => {
    const s: AdjustSubject = { domain, batch, partyId };
    reloadRules(s);
    if (partyId === null || store.read<Held>(key)?.historyAsked) return;
    change(store, s, (h) => ({ ...h, historyAsked: true }));
    const settle = (loaded: AdjustChatMessage[]) =>
      change(store, s, (h) => (h.settled ? h : { ...h, settled: true, messages: [...loaded, ...h.messages] }));
    loadAdjustHistory(domain, batch, partyId).then(
      (answer) => settle(historyOf(answer) ?? []),
      () => settle([]),
    );
  }, [store, key, domain, batch, partyId, reloadRules]);

  // Saving: 500 ms after the last change of the list, once the subject's own
  // history is in. A change of subject or closing the view writes the
  // subject's list at once, as it stands then, unless it has been written:
  // a change that landed while the view was being drawn away (its listener
  // still there, so the change was left to it) reached no save otherwise.
  const waiting = useRef<WaitingSave | null>(null);
  // The save that waits, taken from its timer.
  const takeWaiting = useCallback(() => {
    const w = waiting.current;
    waiting.current = null;
    if (w) clearTimeout(w.timer);
    return w;
  }, []);
  const flush = useCallback(() => {
    const w = takeWaiting();
    if (w) saveNow(w.subject, w.messages);
  }, [takeWaiting]);
  const letGo = useCallback(
    (s: AdjustSubject) => {
      const w = takeWaiting();
      const now = store.read<Held>(chatKey(s));
      const list = now?.settled ? now.messages : w?.messages;
      if (list && !sent.has(list)) saveNow(s, list);
    },
    [store, takeWaiting],
  );
  const messages = state.messages;
  const settled = state.settled;
  useEffect(() => {
    takeWaiting();
    if (!settled || partyId === null || messages.length === 0) return;
    waiting.current = { subject: { domain, batch, partyId }, messages, timer: setTimeout(flush, SAVE_QUIET_MS) };
  }, [messages, settled, domain, batch, partyId, flush, takeWaiting]);
  useEffect(() => () => letGo({ domain, batch, partyId }), [domain, batch, partyId, letGo]);

  const send = useCallback(
    (input: string) => {
      const request = input.trim();
      const now = store.read<Held>(key) ?? fresh({ domain, batch, partyId });
      if (!request || now.sending) return false;
      const s: AdjustSubject = { domain, batch, partyId };
      const host = hooksRef.current;
      const release = store.hold(key);
      const before = now.messages;
      change(store, s, (h) => ({ ...h, sending: true, messages: [...h.messages, newMessage("user", request)] }));
      chatAdjust(domain, batch, request, historyJson(before), partyId)
        .then((answer) => {
          const result = chatResultOf(answer);
          if (!result) throw failureOf(answer) ?? UNKNOWN_ERROR;
          const reply = newMessage("assistant", result.reply, {
            operations: result.operations,
            warnings: result.warnings,
          });
          change(store, s, (h) => ({
            ...h,
            messages: [...h.messages, reply],
            pending:
              result.operations.length > 0 ? { ops: result.operations, message: request, messageId: reply.id } : null,
          }));
          // The host's handler of this subject: what it sets belongs to it too.
          host.onChatPreview?.(result.preview ?? null);
        })
        .catch((e: unknown) => say(s, "解析失败：" + failureText(e)))
        .finally(() => {
          change(store, s, (h) => ({ ...h, sending: false }));
          release();
        });
      return true;
    },
    [store, key, domain, batch, partyId, say],
  );

  const apply = useCallback(
    (scope: string | null) => {
      const now = store.read<Held>(key) ?? fresh({ domain, batch, partyId });
      const pending = now.pending;
      if (!pending || now.applying) return;
      const s: AdjustSubject = { domain, batch, partyId };
      const host = hooksRef.current;
      const release = store.hold(key);
      change(store, s, (h) => ({ ...h, applying: true }));
      applyAdjust(domain, batch, JSON.stringify(pending.ops), pending.message, partyId, scope)
        .then((answer) => {
          const result = applyResultOf(answer);
          if (!result) throw failureOf(answer) ?? UNKNOWN_ERROR;
          say(s, ...applyMessages(result, host.applyNote(result)));
          // A reply that came in meanwhile proposed something newer: it stays.
          change(store, s, (h) => (h.pending?.messageId === pending.messageId ? { ...h, pending: null } : h));
          reloadRules(s);
          host.onRulesChanged();
        })
        .catch((e: unknown) => say(s, "应用失败：" + failureText(e)))
        .finally(() => {
          change(store, s, (h) => ({ ...h, applying: false }));
          release();
        });
    },
    [store, key, domain, batch, partyId, say, reloadRules],
  );

  const cancel = useCallback(
    () => change(store, { domain, batch, partyId }, (h) => ({ ...h, pending: null })),
    [store, domain, batch, partyId],
  );

  const injectPending = useCallback(
    (ops: AdjustOperation[], message: string) => {
      if (ops.length === 0) return;
      const user = newMessage("user", message);
      const note = newMessage("assistant", PENDING_NOTE, { operations: ops });
      change(store, { domain, batch, partyId }, (h) => ({
        ...h,
        messages: [...h.messages, user, note],
        pending: { ops, message, messageId: note.id },
      }));
    },
    [store, domain, batch, partyId],
  );

  /** Runs a rule command; on success reloads the rules and tells the host. */
  const ruleCommand = useCallback(
    (call: Promise<unknown>, prefix: string, after?: (answer: unknown) => string[]) => {
      const s: AdjustSubject = { domain, batch, partyId };
      const host = hooksRef.current;
      call
        .then((answer) => {
          const failure = failureOf(answer);
          if (failure !== null) throw failure;
          if (after) say(s, ...after(answer));
          reloadRules(s);
          host.onRulesChanged();
        })
        .catch((e: unknown) => say(s, prefix + failureText(e)));
    },
    [domain, batch, partyId, say, reloadRules],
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
    const s: AdjustSubject = { domain, batch, partyId };
    try {
      const path = onePath(await saveDialog({ defaultPath: exportFileName(batch, domain), filters: RULES_FILTERS }));
      if (!path) return;
      const answer = await exportAdjustRules(domain, batch, path);
      const exported = exportedOf(answer);
      if (exported === null) throw failureOf(answer) ?? UNKNOWN_ERROR;
      say(s, `已导出 ${exported} 条规则到 ${path}`);
    } catch (e) {
      say(s, "导出失败：" + failureText(e));
    }
  }, [domain, batch, partyId, say]);

  const importRules = useCallback(async () => {
    const s: AdjustSubject = { domain, batch, partyId };
    const host = hooksRef.current;
    try {
      const path = onePath(await openDialog({ multiple: false, directory: false, filters: RULES_FILTERS }));
      if (!path) return;
      const mode = window.confirm(IMPORT_MODE_QUESTION) ? "replace" : "merge";
      const answer = await importAdjustRules(domain, batch, path, mode);
      const result = importResultOf(answer);
      if (!result) throw failureOf(answer) ?? UNKNOWN_ERROR;
      say(s, ...importMessages(result, mode));
      reloadRules(s);
      host.onRulesChanged();
    } catch (e) {
      say(s, "导入失败：" + failureText(e));
    }
  }, [domain, batch, partyId, say, reloadRules]);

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
