import { useState } from "react";
import { answerKey, failureText, isRecord, ModalFrame, refusalOf, useKeyedLoad, type BatchRecord } from "../app";
import { createBatch, detectColumns, listProfiles, updateBatch } from "../app/api";
import {
  EMPTY_FORM,
  JURISDICTION_BASES,
  MANUAL_BASIS,
  createArgs,
  detectedMap,
  formAfterCreate,
  formForCreate,
  formOfRecord,
  formProblem,
  profilesOf,
  templateOptions,
  updateChanges,
  type BatchForm,
} from "./batchForm";
import { pickOpenPath } from "./pickPath";

export interface BatchFormDialogProps {
  visible: boolean;
  onClose: () => void;
  /** After a create, with the new batch's name; awaited. */
  onCreated: (name: string) => void | Promise<void>;
  /** The record to edit; absent, the form creates a batch. */
  initial?: BatchRecord;
  /** After an edit, with the name as saved; not awaited. */
  onSaved?: (name: string) => void;
}

const NO_PROFILES: string[] = [];
const JURISDICTION_CHANGED = "管辖约定已变更：已分析案件请在管辖页「按约定刷新法院」后生效";

/** The form that creates a batch, or edits the one it is given. It stays
 *  mounted while hidden, so a half-filled create form survives closing. */
export function BatchFormDialog({ visible, onClose, onCreated, initial, onSaved }: BatchFormDialogProps) {
  const editing = initial !== undefined;
  const [form, setForm] = useState<BatchForm>(EMPTY_FORM);
  // Asked at every opening; the last answer stands meanwhile.
  const profiles =
    useKeyedLoad(visible ? answerKey("profiles") : null, () => listProfiles().then(profilesOf, () => []), initial)
      .value ?? NO_PROFILES;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  // Every showing, and every other record, starts from the record (edit) or
  // from what was typed with the basis asked afresh (create).
  const [shown, setShown] = useState<{ visible: boolean; initial?: BatchRecord }>({ visible: false });
  if (shown.visible !== visible || shown.initial !== initial) {
    setShown({ visible, initial });
    if (visible) {
      setError("");
      setForm((f) => (initial ? formOfRecord(initial, f) : formForCreate(f)));
    }
  }

  if (!visible) return null;

  const set = (changes: Partial<BatchForm>) => setForm((f) => ({ ...f, ...changes }));

  async function pick(kind: "ledger" | "cases") {
    try {
      const path = await pickOpenPath(
        kind === "ledger"
          ? { multiple: false, filters: [{ name: "Excel", extensions: ["xlsx"] }] }
          : { directory: true, multiple: false },
      );
      if (path) set(kind === "ledger" ? { taizhangPath: path } : { casesDir: path });
    } catch (e) {
      setError(failureText(e));
    }
  }

  async function detect() {
    setBusy(true);
    setError("");
    try {
      const result = await detectColumns(form.taizhangPath);
      const map = detectedMap(result);
      if (map) set({ detected: Object.keys(map).length, columnMapText: JSON.stringify(map, null, 2) });
      else setError(refusalOf(result, "探测失败") ?? "探测失败：结果中没有列映射");
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  async function save() {
    const problem = formProblem(form, editing);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError("");
    try {
      if (initial) {
        const result = await updateBatch(initial.name, updateChanges(form));
        const refused = refusalOf(result, "保存失败");
        if (refused) {
          setError(refused);
          return;
        }
        onSaved?.(form.name);
        if (isRecord(result) && result.jurisdiction_changed === true) {
          window.alert(JURISDICTION_CHANGED);
        }
      } else {
        const a = createArgs(form);
        const result = await createBatch(
          a.name,
          a.casesDir,
          a.taizhangPath,
          a.output,
          a.folderPattern,
          a.columnMap,
          a.profile,
          a.jurisdictionBasis,
          a.jurisdictionCourt,
        );
        const refused = refusalOf(result, "创建失败");
        if (refused) {
          setError(refused);
          return;
        }
        setForm(formAfterCreate(form));
        await onCreated(a.name);
      }
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  const title = initial ? "编辑批次：" + initial.name : "新建批次";
  const saveLabel = editing ? (busy ? "保存中…" : "保存修改") : busy ? "创建中…" : "创建并切换";
  return (
    <ModalFrame title={title} onClose={onClose} closeDisabled={busy} testId="batch-form" className="batch-form">
      <div className="batch-create-body">
        <input
          className="onboard-input"
          placeholder="批次名称（如 2025Q1杭州批次）"
          aria-label="批次名称"
          value={form.name}
          onChange={(e) => set({ name: e.target.value })}
        />
        {initial && form.name !== initial.name && (
          <div className="onboard-warn">改名后该批次的调整规则与审计文件一并迁移；输出目录路径不变</div>
        )}
        <PathRow
          label={form.taizhangPath ? "台账 ✓" : "选台账 xlsx"}
          path={form.taizhangPath}
          onPick={() => void pick("ledger")}
        />
        <PathRow
          label={form.casesDir ? "案件目录 ✓" : "选案件目录"}
          path={form.casesDir}
          onPick={() => void pick("cases")}
        />
        <label className="onboard-label" htmlFor="batch-form-profile">
          资产包档案（决定债转事实/证据目录/文档类型等业务规则）
        </label>
        <select
          id="batch-form-profile"
          className="batch-select"
          value={form.profile}
          onChange={(e) => set({ profile: e.target.value })}
        >
          <option value="">（不引用 · 仅通用规则）</option>
          {profiles.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
        <label className="onboard-label" htmlFor="batch-form-basis">
          管辖约定（本批案件管辖法院的选定依据，决定表3 法院省份/法院名称）
        </label>
        <select
          id="batch-form-basis"
          className="batch-select"
          value={form.basis}
          onChange={(e) => set({ basis: e.target.value })}
        >
          <option value="">（默认 · 被告所在地）</option>
          {JURISDICTION_BASES.map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
        {form.basis === MANUAL_BASIS && (
          <>
            <input
              className="onboard-input"
              aria-label="批次默认管辖法院"
              placeholder="批次默认管辖法院全称（如 杭州市西湖区人民法院）；各案件可在管辖页单独指定"
              value={form.court}
              onChange={(e) => set({ court: e.target.value })}
            />
            <div className="batch-form-hint">
              默认法院作为每个案件指定时的初始值；个案可在管辖面板单独修改（个案优先）
            </div>
          </>
        )}
        <label className="onboard-label" htmlFor="batch-form-pattern">
          文件夹命名模板
        </label>
        <select
          id="batch-form-pattern"
          className="batch-select"
          value={form.folderPattern}
          onChange={(e) => set({ folderPattern: e.target.value })}
        >
          <option value="">（不使用 · 按文件夹原名）</option>
          {templateOptions(form.folderPattern).map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
        <div className="onboard-row">
          <button
            type="button"
            className="onboard-cancel onboard-pick"
            disabled={busy || !form.taizhangPath}
            onClick={() => void detect()}
          >
            {busy ? "探测中…" : "探测列映射"}
          </button>
          {form.detected !== null && <span className="batch-form-detected">{`命中 ${form.detected} 个字段`}</span>}
        </div>
        <textarea
          className="onboard-input batch-form-map"
          rows={3}
          aria-label="列映射 JSON"
          placeholder="列映射 JSON（可选；探测后自动填充，可手动编辑；清空=不使用）"
          value={form.columnMapText}
          onChange={(e) => set({ columnMapText: e.target.value })}
        />
        <div className="onboard-actions">
          <button type="button" className="onboard-primary" disabled={busy} onClick={() => void save()}>
            {saveLabel}
          </button>
          <button type="button" className="onboard-cancel" disabled={busy} onClick={onClose}>
            取消
          </button>
        </div>
        {error && (
          <div className="onboard-err" role="alert">
            {error}
          </div>
        )}
      </div>
    </ModalFrame>
  );
}

function PathRow({ label, path, onPick }: { label: string; path: string; onPick: () => void }) {
  return (
    <div className="onboard-row">
      <button type="button" className="onboard-cancel onboard-pick" onClick={onPick}>
        {label}
      </button>
      <span className={"batch-form-path" + (path ? "" : " unset")} title={path}>
        {path || "未选"}
      </span>
    </div>
  );
}
