// The court-site account's half of the filing settings: the robot's login
// record for the scope, a newly typed password, the login test and the copy
// from another batch.
import { useCallback, useState } from "react";
import { answerKey, failureText, loadBatches, useAnswerStore, useKeyedState } from "../app";
import {
  courtRpaCopyBatchConfig,
  courtRpaGetConfig,
  courtRpaSaveBatchConfig,
  courtRpaSaveConfig,
  courtRpaSetPassword,
  courtRpaTestLogin,
} from "../app/api";
import {
  EMPTY_ACCOUNT,
  accountLoadRefusal,
  accountPayload,
  accountSaveRefusal,
  accountSettingsOf,
  copyMessage,
  copyRefusal,
  loginMessage,
  otherBatchesOf,
  passwordRefusal,
  type AccountFields,
} from "./settingsRules";
import { useEditedFields } from "./useEditedFields";

export interface CourtAccountState {
  fields: AccountFields;
  edit: (change: Partial<AccountFields>) => void;
  password: string;
  setPassword: (typed: string) => void;
  hasPassword: boolean;
  /** The line of the scope's last login test or copy; "✓" at its start is a success. */
  message: string | null;
  testing: boolean;
  saving: boolean;
  copying: boolean;
  copySource: string;
  setCopySource: (name: string) => void;
  otherBatches: string[];
  load: (scope: string) => Promise<void>;
  loadSources: (scope: string) => Promise<void>;
  save: (scope: string) => Promise<void>;
  testLogin: (scope: string) => Promise<void>;
  copy: (scope: string) => Promise<void>;
}

const messageKey = (scope: string) => answerKey("court-account-line", scope);

/** The secret a save sends: the password, when one was typed. */
const sentSecrets = (typed: string) => (typed.trim() ? [typed.trim()] : []);

export function useCourtAccount(
  scope: string,
  isCurrent: (scope: string) => boolean,
  setError: (e: string) => void,
): CourtAccountState {
  const { fields, edit, startRead } = useEditedFields(EMPTY_ACCOUNT);
  const [password, setPassword] = useState("");
  const [hasPassword, setHasPassword] = useState(false);
  // The line belongs to the scope it was made for: another batch's login
  // test says nothing about this one.
  const store = useAnswerStore();
  const [message] = useKeyedState<string | null>(messageKey(scope), null);
  const setMessage = (into: string, line: string | null) => store.write<string | null>(messageKey(into), line);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [copying, setCopying] = useState(false);
  const [copySource, setCopySource] = useState("");
  const [otherBatches, setOtherBatches] = useState<string[]>([]);

  // A password typed for one batch is never saved for another: the dialog
  // stays mounted, so a change of scope would otherwise carry it along.
  const [passwordScope, setPasswordScope] = useState(scope);
  if (passwordScope !== scope) {
    setPasswordScope(scope);
    setPassword("");
  }

  // A failed read changes nothing and says nothing: the fields keep what they
  // show. A read the module refused says why in the error line.
  const load = useCallback(
    async (from: string) => {
      const fill = startRead();
      const answer = await courtRpaGetConfig(from || undefined).catch(() => null);
      if (!isCurrent(from)) return;
      const refused = accountLoadRefusal(answer);
      if (refused !== null) setError(refused);
      const read = accountSettingsOf(answer);
      if (!read) return;
      const { hasPassword: stored, ...record } = read;
      fill(record);
      setHasPassword(stored);
    },
    [isCurrent, setError, startRead],
  );

  const loadSources = useCallback(
    async (from: string) => {
      const names = await loadBatches().then(
        (list) => (list ?? []).map((b) => b.name),
        () => [],
      );
      if (!isCurrent(from)) return;
      const others = otherBatchesOf(names, from);
      setOtherBatches(others);
      setCopySource((chosen) => (others.includes(chosen) ? chosen : ""));
    },
    [isCurrent],
  );

  /** The record first, then a typed password; false (with the error line set) when either was refused. */
  const keep = async (into: string): Promise<boolean> => {
    const payload = accountPayload(fields);
    const saved = await (into ? courtRpaSaveBatchConfig(into, payload) : courtRpaSaveConfig(payload));
    const refused = accountSaveRefusal(saved);
    if (refused !== null) {
      setError(refused);
      return false;
    }
    const typed = password;
    if (!typed.trim()) return true;
    const notStored = passwordRefusal(await courtRpaSetPassword(typed.trim(), into || undefined));
    if (notStored !== null) {
      setError(failureText(notStored, [typed.trim()]));
      return false;
    }
    // What was typed meanwhile is a new password, not the one just stored.
    setPassword((now) => (now === typed ? "" : now));
    return true;
  };

  const save = async (into: string) => {
    const sent = sentSecrets(password);
    setSaving(true);
    setError("");
    try {
      if (await keep(into)) await load(into);
    } catch (e) {
      setError(failureText(e, sent));
    } finally {
      setSaving(false);
    }
  };

  const testLogin = async (into: string) => {
    const sent = sentSecrets(password);
    setTesting(true);
    setMessage(into, null);
    setError("");
    try {
      if (await keep(into)) {
        setMessage(into, failureText(loginMessage(await courtRpaTestLogin(into || undefined)), sent));
      }
    } catch (e) {
      setMessage(into, `✗ ${failureText(e, sent)}`);
    } finally {
      setTesting(false);
    }
  };

  const copy = async (into: string) => {
    const source = copySource;
    if (!into || !source) return;
    setCopying(true);
    setError("");
    try {
      const answer = await courtRpaCopyBatchConfig(source, into);
      const refused = copyRefusal(answer);
      if (refused !== null) {
        setError(refused);
        return;
      }
      await load(into);
      setMessage(into, copyMessage(source, answer));
      setCopySource("");
    } catch (e) {
      setError(failureText(e));
    } finally {
      setCopying(false);
    }
  };

  return {
    fields,
    edit,
    password,
    setPassword,
    hasPassword,
    message,
    testing,
    saving,
    copying,
    copySource,
    setCopySource,
    otherBatches,
    load,
    loadSources,
    save,
    testLogin,
    copy,
  };
}
