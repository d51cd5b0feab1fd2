// The cloud channel's half of the filing settings: its fields, the load,
// the save and the connection test. In batch scope the address, the token
// and the matching field are still the global settings; only the package id
// belongs to the batch.
import { useCallback, useState } from "react";
import { failureText } from "../app";
import { getFilingConfig, saveFilingBatchConfig, saveFilingConfig, testFilingConnection } from "../app/api";
import {
  batchPackagePayload,
  batchPackageRefusal,
  cloudPayload,
  cloudSaveRefusal,
  cloudSettingsOf,
  connectionResultOf,
  type CloudFields,
  type ConnectionResult,
} from "./settingsRules";
import { useEditedFields } from "./useEditedFields";

const NO_FIELDS: CloudFields = { baseUrl: "", packageId: "", token: "", matchBy: "客户号" };

/** The secret a save sends with these fields: the token, when one was typed. */
const sentSecrets = (fields: CloudFields) => (fields.token.trim() ? [fields.token.trim()] : []);

export interface CloudSettingsState {
  fields: CloudFields;
  edit: (change: Partial<CloudFields>) => void;
  globalPackageId: string;
  tokenMasked: string;
  tokenShown: boolean;
  setTokenShown: (shown: boolean) => void;
  connection: ConnectionResult | null;
  testing: boolean;
  saving: boolean;
  load: (scope: string) => Promise<void>;
  save: (scope: string) => Promise<void>;
  test: (scope: string) => Promise<void>;
}

/** `isCurrent` tells whether a scope is still the dialog's: a load answered
 *  for a former scope must not fill the fields that now save to another, and
 *  a load never fills a field typed into since it was asked for. */
export function useCloudSettings(isCurrent: (scope: string) => boolean, setError: (e: string) => void) {
  const { fields, edit, startRead } = useEditedFields(NO_FIELDS);
  const [globalPackageId, setGlobalPackageId] = useState("");
  const [tokenMasked, setTokenMasked] = useState("");
  const [tokenShown, setTokenShown] = useState(false);
  const [connection, setConnection] = useState<ConnectionResult | null>(null);
  const [testing, setTesting] = useState(false);
  const [saving, setSaving] = useState(false);

  const load = useCallback(
    async (scope: string) => {
      const fill = startRead();
      try {
        const answer = await getFilingConfig(scope || undefined);
        if (!isCurrent(scope)) return;
        const read = cloudSettingsOf(answer, scope);
        if ("error" in read) {
          setError(read.error);
          return;
        }
        fill({ baseUrl: read.baseUrl, packageId: read.packageId, token: "", matchBy: read.matchBy });
        setGlobalPackageId(read.globalPackageId);
        setTokenMasked(read.tokenMasked);
        setConnection(null);
      } catch (e) {
        if (isCurrent(scope)) setError(failureText(e));
      }
    },
    [isCurrent, setError, startRead],
  );

  /** Both saves, one after the other; the refusal that stopped them, or null. */
  const store = async (scope: string, typed: CloudFields): Promise<string | null> => {
    const refused = cloudSaveRefusal(await saveFilingConfig(cloudPayload(typed, scope)));
    if (refused !== null || !scope) return refused;
    return batchPackageRefusal(await saveFilingBatchConfig(scope, batchPackagePayload(typed)));
  };

  const save = async (scope: string) => {
    const sent = sentSecrets(fields);
    setSaving(true);
    setError("");
    try {
      const refused = await store(scope, fields);
      if (refused !== null) setError(failureText(refused, sent));
      else await load(scope);
    } catch (e) {
      setError(failureText(e, sent));
    } finally {
      setSaving(false);
    }
  };

  // A test saves first, so it tries what the fields show; a typed token stays in its field.
  const test = async (scope: string) => {
    const sent = sentSecrets(fields);
    setTesting(true);
    setError("");
    setConnection(null);
    try {
      const refused = await store(scope, fields);
      if (refused !== null) setConnection({ ok: false, caseitemCount: 0, error: failureText(refused, sent) });
      else setConnection(connectionResultOf(await testFilingConnection(scope || undefined)));
    } catch (e) {
      setConnection({ ok: false, caseitemCount: 0, error: failureText(e, sent) });
    } finally {
      setTesting(false);
    }
  };

  const state: CloudSettingsState = {
    fields,
    edit,
    globalPackageId,
    tokenMasked,
    tokenShown,
    setTokenShown,
    connection,
    testing,
    saving,
    load,
    save,
    test,
  };
  return state;
}
