// The court-site account's half of the filing settings: the robot's login
// record for the scope, a newly typed password, the login test and the copy
// from another batch.
import { useCallback, useState } from "react";
import { loadBatches } from "../app";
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

export interface CourtAccountState {
  fields: AccountFields;
  edit: (change: Partial<AccountFields>) => void;
  password: string;
  setPassword: (typed: string) => void;
  hasPassword: boolean;
  /** The line of the last login test or copy; "✓" at its start is a success. */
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

export function useCourtAccount(
  scope: string,
  isCurrent: (scope: string) => boolean,
  setError: (e: string) => void,
): CourtAccountState {
  const [fields, setFields] = useState(EMPTY_ACCOUNT);
  const [password, setPassword] = useState("");
  const [hasPassword, setHasPassword] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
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

  const edit = useCallback((change: Partial<AccountFields>) => setFields((f) => ({ ...f, ...change })), []);

  // A failed read changes nothing and says nothing: the fields keep what they
  // show. A read the module refused says why in the error line.
  const load = useCallback(
    async (from: string) => {
      const answer = await courtRpaGetConfig(from || undefined).catch(() => null);
      if (!isCurrent(from)) return;
      const refused = accountLoadRefusal(answer);
      if (refused !== null) setError(refused);
      const read = accountSettingsOf(answer);
      if (!read) return;
      const { hasPassword: stored, ...record } = read;
      setFields(record);
      setHasPassword(stored);
    },
    [isCurrent, setError],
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
  const store = async (into: string): Promise<boolean> => {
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
      setError(notStored);
      return false;
    }
    // What was typed meanwhile is a new password, not the one just stored.
    setPassword((now) => (now === typed ? "" : now));
    return true;
  };

  const save = async (into: string) => {
    setSaving(true);
    setError("");
    try {
      if (await store(into)) await load(into);
    } catch (e) {
      setError(String(e));
    } finally {
      setSaving(false);
    }
  };

  const testLogin = async (into: string) => {
    setTesting(true);
    setMessage(null);
    setError("");
    try {
      if (await store(into)) setMessage(loginMessage(await courtRpaTestLogin(into || undefined)));
    } catch (e) {
      setMessage(`✗ ${String(e)}`);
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
      setMessage(copyMessage(source, answer));
      setCopySource("");
    } catch (e) {
      setError(String(e));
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
