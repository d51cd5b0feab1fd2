import { useState } from "react";
import { PROTOCOLS, modelCapabilities, toggledCapability, type ModelEntry } from "./modelSettings";

interface Props {
  initial: ModelEntry;
  keyShown: boolean;
  onToggleKey: () => void;
  error: string;
  onConfirm: (entry: ModelEntry) => void;
  onBack: () => void;
}

/** One endpoint's fields; "确定" hands them to the list, "返回" drops them. */
export function ModelEditor({ initial, keyShown, onToggleKey, error, onConfirm, onBack }: Props) {
  const [entry, setEntry] = useState<ModelEntry>(initial);
  const set = (changes: Partial<ModelEntry>) => setEntry((e) => ({ ...e, ...changes }));

  return (
    <div className="ms-editor" data-testid="model-editor">
      <Field label="名称" value={entry.name} onChange={(name) => set({ name })} />
      <Field label="URL" value={entry.url} onChange={(url) => set({ url })} />
      <Field label="模型名" value={entry.model} onChange={(model) => set({ model })} />
      <label className="onboard-label" htmlFor="ms-protocol">
        接口协议
      </label>
      <select
        id="ms-protocol"
        className="batch-select"
        value={entry.protocol}
        onChange={(e) => set({ protocol: e.target.value })}
      >
        {PROTOCOLS.map((p) => (
          <option key={p.value} value={p.value}>
            {p.label}
          </option>
        ))}
      </select>
      <label className="onboard-label" htmlFor="ms-key">
        Key（留空=保留原 key）
      </label>
      <div className="onboard-row">
        <input
          id="ms-key"
          className="onboard-input ms-key-input"
          type={keyShown ? "text" : "password"}
          autoComplete="off"
          value={entry.key}
          onChange={(e) => set({ key: e.target.value })}
        />
        <button type="button" className="onboard-cancel onboard-pick" onClick={onToggleKey}>
          {keyShown ? "隐藏" : "显示"}
        </button>
      </div>
      <span className="onboard-label">能力</span>
      <div className="onboard-row">
        {modelCapabilities.map((c) => (
          <label key={c} className="ms-check">
            <input
              type="checkbox"
              checked={entry.capabilities.includes(c)}
              onChange={(e) => set({ capabilities: toggledCapability(entry.capabilities, c, e.target.checked) })}
            />
            {c}
          </label>
        ))}
        <label className="ms-check">
          <input type="checkbox" checked={entry.enabled} onChange={(e) => set({ enabled: e.target.checked })} />
          启用
        </label>
      </div>
      <Field label="备注" value={entry.note} onChange={(note) => set({ note })} />
      {error && (
        <div className="onboard-err" role="alert">
          {error}
        </div>
      )}
      <div className="onboard-actions">
        <button type="button" className="onboard-primary" onClick={() => onConfirm(entry)}>
          确定
        </button>
        <button type="button" className="onboard-cancel" onClick={onBack}>
          返回
        </button>
      </div>
    </div>
  );
}

function Field({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  const id = "ms-field-" + label;
  return (
    <>
      <label className="onboard-label" htmlFor={id}>
        {label}
      </label>
      <input id={id} className="onboard-input" value={value} onChange={(e) => onChange(e.target.value)} />
    </>
  );
}
