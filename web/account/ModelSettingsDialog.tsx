import { useCallback, useState } from "react";
import { answerKey, failureText, ModalFrame, isRecord, text, useKeyedAnswer } from "../app";
import { listModels, saveModels, testModel } from "../app/api";
import { ModelEditor } from "./ModelEditor";
import {
  MODEL_USES,
  NO_ROUTES,
  confirmEdit,
  deleteRefusal,
  keyLine,
  loadedModels,
  newModelEntry,
  saveErrorOf,
  savePayload,
  testLine,
  testRefusal,
  testResultOf,
  withoutKeys,
  type ModelEntry,
  type Routes,
  type TestResult,
} from "./modelSettings";

interface Props {
  visible: boolean;
  onClose: () => void;
}

interface Editing {
  entry: ModelEntry;
  /** The name the entry had when the editor opened; null for a new one. */
  source: string | null;
}

/** The language-model endpoints and which one serves each use. Nothing
 *  reaches the module before "保存"; every showing reloads what is saved. */
export function ModelSettingsDialog({ visible, onClose }: Props) {
  const [entries, setEntries] = useState<ModelEntry[]>([]);
  const [routes, setRoutes] = useState<Routes>(NO_ROUTES);
  const [savedNames, setSavedNames] = useState<string[]>([]);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [keyShown, setKeyShown] = useState(false);
  const [tests, setTests] = useState<Record<string, TestResult>>({});
  const [testing, setTesting] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  const [shown, setShown] = useState(false);
  if (shown !== visible) {
    setShown(visible);
    if (visible) {
      setError("");
      setEditing(null);
      setKeyShown(false);
    }
  }

  // A list answer becomes the working copy; keys typed before are masked in a failure.
  const loaded = useCallback((result: unknown, typed: readonly ModelEntry[]) => {
    const next = loadedModels(result);
    if (!next) {
      setError(withoutKeys(listFailure(result), typed));
      return;
    }
    setEntries(next.entries);
    setRoutes(next.routes);
    setSavedNames(next.savedNames);
    setTests({});
  }, []);

  const notLoaded = useCallback((e: unknown, typed: readonly ModelEntry[]) => {
    setError(withoutKeys(failureText(e), typed));
  }, []);

  // Every showing asks for the list; its answer becomes the working copy.
  useKeyedAnswer<{ list: unknown } | { failure: unknown }>(
    visible ? answerKey("models") : null,
    () =>
      listModels().then(
        (list: unknown) => ({ list }),
        (failure: unknown) => ({ failure }),
      ),
    (answer) => ("list" in answer ? loaded(answer.list, []) : notLoaded(answer.failure, [])),
  );

  if (!visible) return null;

  function openEditor(entry: ModelEntry | null) {
    setError("");
    setKeyShown(false);
    setEditing(
      entry
        ? { entry: { ...entry, capabilities: [...entry.capabilities] }, source: entry.name }
        : { entry: newModelEntry(), source: null },
    );
  }

  function confirm(edited: ModelEntry) {
    if (!editing) return;
    const next = confirmEdit(entries, editing.source, edited, savedNames);
    if ("error" in next) {
      setError(next.error);
      return;
    }
    setEntries(next.entries);
    setEditing(null);
  }

  function remove(name: string) {
    const refused = deleteRefusal(routes, name);
    if (refused) setError(refused);
    else setEntries((list) => list.filter((e) => e.name !== name));
  }

  async function test(name: string) {
    const refused = testRefusal(savedNames, name);
    if (refused) {
      setError(refused);
      return;
    }
    setTesting(name);
    setError("");
    let result: TestResult;
    try {
      result = testResultOf(await testModel(name));
    } catch (e) {
      result = { ok: false, error: failureText(e) };
    }
    setTests((t) => ({ ...t, [name]: result }));
    setTesting(null);
  }

  async function save() {
    setSaving(true);
    setError("");
    try {
      const refused = saveErrorOf(await saveModels(savePayload(entries, routes)));
      if (refused) {
        setError(withoutKeys(refused, entries));
      } else {
        try {
          loaded(await listModels(), entries);
        } catch (e) {
          notLoaded(e, entries);
        }
      }
    } catch (e) {
      setError(withoutKeys(failureText(e), entries));
    } finally {
      setSaving(false);
    }
  }

  return (
    <ModalFrame title="模型设置" onClose={onClose} testId="model-settings" className="ms-modal">
      {editing ? (
        <ModelEditor
          initial={editing.entry}
          keyShown={keyShown}
          onToggleKey={() => setKeyShown((s) => !s)}
          error={error}
          onConfirm={confirm}
          onBack={() => setEditing(null)}
        />
      ) : (
        <>
          <div className="ms-list">
            {entries.length === 0 && <div className="ms-empty">暂无模型，点「添加模型」</div>}
            {entries.map((entry) => (
              <ModelCard
                key={entry.name}
                entry={entry}
                keyText={keyLine(entry, savedNames)}
                test={tests[entry.name]}
                testing={testing === entry.name}
                onTest={() => void test(entry.name)}
                onEdit={() => openEditor(entry)}
                onDelete={() => remove(entry.name)}
              />
            ))}
          </div>
          <div>
            <button type="button" className="onboard-cancel" onClick={() => openEditor(null)}>
              添加模型
            </button>
          </div>
          <div className="onboard-label ms-routes-label">用途路由（各选一个模型）</div>
          {MODEL_USES.map((use) => (
            <div key={use} className="ms-route">
              <label className="ms-route-label" htmlFor={"ms-route-" + use}>
                {use}
                {use === "vision" && "（合规建议本地）"}
              </label>
              <select
                id={"ms-route-" + use}
                className="batch-select"
                value={routes[use]}
                onChange={(e) => setRoutes((r) => ({ ...r, [use]: e.target.value }))}
              >
                <option value="">（回退 legacy vlm）</option>
                {entries.map((e) => (
                  <option key={e.name} value={e.name}>
                    {e.name}
                  </option>
                ))}
              </select>
            </div>
          ))}
          {error && (
            <div className="onboard-err" role="alert">
              {error}
            </div>
          )}
          <div className="onboard-actions">
            <button type="button" className="onboard-primary" disabled={saving} onClick={() => void save()}>
              {saving ? "保存中…" : "保存"}
            </button>
            <button type="button" className="onboard-cancel" onClick={onClose}>
              关闭
            </button>
          </div>
        </>
      )}
    </ModalFrame>
  );
}

function listFailure(result: unknown): string {
  return (isRecord(result) && text(result.error)) || "读取模型配置失败";
}

interface CardProps {
  entry: ModelEntry;
  keyText: string;
  test: TestResult | undefined;
  testing: boolean;
  onTest: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

function ModelCard({ entry, keyText, test, testing, onTest, onEdit, onDelete }: CardProps) {
  const relay = entry.is_cloud_relay === true;
  return (
    <div className="ms-card" data-model={entry.name}>
      <div className="ms-card-head">
        <span className="ms-name">{(relay ? "☁ " : "") + entry.name}</span>
        <span className="ms-cap">{entry.protocol}</span>
        {entry.capabilities.map((c) => (
          <span key={c} className="ms-cap">
            {c}
          </span>
        ))}
        {!entry.enabled && <span className="ms-cap off">禁用</span>}
      </div>
      <div className="ms-line">{entry.model + " · " + entry.url}</div>
      <div className="ms-line ms-key">{keyText}</div>
      {test && <div className={"ms-test " + (test.ok ? "ok" : "fail")}>{testLine(test)}</div>}
      {!relay && (
        <div className="ms-actions">
          <button type="button" className="btn btn-xs" disabled={testing} onClick={onTest}>
            {testing ? "测试中…" : "测试连接"}
          </button>
          <button type="button" className="btn btn-xs" onClick={onEdit}>
            编辑
          </button>
          <button type="button" className="btn btn-xs ms-delete" onClick={onDelete}>
            删除
          </button>
        </div>
      )}
    </div>
  );
}
