import { useMemo, useState } from "react";
import { failureText, ModalFrame, UNKNOWN_ERROR, useBatch } from "../app";
import { fileopsApply, fileopsPlan } from "../app/api";
import { openDialog } from "../app/bridge";
import {
  actionsText,
  applyResultOf,
  doneLine,
  failureOf,
  fileBaseName,
  okCount,
  planResultOf,
  type PlanAction,
} from "./fileOps";
import {
  addFiles,
  allIds,
  effectiveScope,
  filesMap,
  idsOfFolders,
  shareOperation,
  SHARED_FILES_TITLE,
  targetsOf,
  type ChosenFile,
  type Scope,
  type ScopeIds,
} from "./sharedFilesRules";

export interface SharedFilesDialogProps {
  visible: boolean;
  batch: string;
  onClose: () => void;
  /** Reloads the dashboard and the case folders. */
  onDone: () => void;
}

const SCOPES: { scope: Scope; label: string; tip: string }[] = [
  { scope: "checked", label: "勾选案件", tip: "左侧勾选的案件（跨筛选保留）" },
  { scope: "visible", label: "当前筛选结果", tip: "当前搜索/筛选后可见的案件" },
  { scope: "all", label: "全部案件", tip: "批次内全部案件" },
];

/** Copies outside files into the materials of many cases; opened afresh each time. */
export function SharedFilesDialog(props: SharedFilesDialogProps) {
  if (!props.visible) return null;
  return <SharedFilesBody {...props} />;
}

function SharedFilesBody({ batch, onClose, onDone }: SharedFilesDialogProps) {
  const { dashboard, checkedFolders, visibleFolders } = useBatch();
  const [files, setFiles] = useState<ChosenFile[]>([]);
  const [picked, setPicked] = useState<Scope | null>(null);
  const [plan, setPlan] = useState<PlanAction[] | null>(null);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [status, setStatus] = useState<{ ok: boolean; text: string } | null>(null);
  const [planning, setPlanning] = useState(false);
  const [applying, setApplying] = useState(false);
  const busy = planning || applying;

  const cases = useMemo(() => dashboard?.cases ?? [], [dashboard]);
  const ids: ScopeIds = useMemo(
    () => ({
      checked: idsOfFolders(checkedFolders, cases),
      visible: idsOfFolders(visibleFolders, cases),
      all: allIds(cases),
    }),
    [cases, checkedFolders, visibleFolders],
  );
  const scope = effectiveScope(picked, ids);
  const n = ids[scope].length;

  const choose = async () => {
    const answer = await openDialog({ multiple: true, directory: false, title: SHARED_FILES_TITLE }).catch(() => null);
    if (answer === null || answer === undefined) return;
    setFiles((list) => addFiles(list, answer));
    setPlan(null);
    setStatus(null);
  };
  const remove = (alias: string) => {
    setFiles((list) => list.filter((f) => f.alias !== alias));
    setPlan(null);
  };
  const pickScope = (s: Scope) => {
    setPicked(s);
    setPlan(null);
    setStatus(null);
  };

  const preview = async () => {
    if (files.length === 0 || busy) return;
    setPlanning(true);
    setWarnings([]);
    setStatus(null);
    try {
      const answer = await fileopsPlan(
        batch,
        JSON.stringify([shareOperation(files)]),
        JSON.stringify(filesMap(files)),
        targetsOf(scope, ids),
      );
      const failure = failureOf(answer);
      const planned = planResultOf(answer);
      if (failure !== null || !planned) {
        setPlan([]);
        setWarnings([failure || UNKNOWN_ERROR]);
      } else {
        setPlan(planned.actions);
        setWarnings(planned.warnings);
      }
    } catch (e) {
      setPlan([]);
      setWarnings([failureText(e)]);
    } finally {
      setPlanning(false);
    }
  };

  const confirm = async () => {
    if (!plan || plan.length === 0 || applying) return;
    setApplying(true);
    try {
      const answer = await fileopsApply(batch, actionsText(plan));
      const result = applyResultOf(answer);
      const failure = failureOf(answer);
      const line = result ? doneLine(result) : "执行完成：成功 0 项，跳过 0 项";
      setStatus({ ok: result?.ok === true, text: failure ? `执行失败：${failure}；${line}` : line });
      onDone();
      setPlan(null);
      setFiles([]);
      setWarnings([]);
    } catch (e) {
      setStatus({ ok: false, text: "执行失败：" + failureText(e) });
    } finally {
      setApplying(false);
    }
  };

  const k = plan ? okCount(plan) : 0;
  const conflicts = plan ? plan.filter((a) => a.status === "conflict").length : 0;
  return (
    <ModalFrame
      title={`添加共享文件 · 批次「${batch}」`}
      onClose={onClose}
      closeDisabled={busy}
      className="shared-files-modal"
      testId="shared-files"
    >
      <div className="shared-files-row">
        <button type="button" className="btn" disabled={busy} onClick={choose}>
          选择文件…
        </button>
        {files.length === 0 ? (
          <span className="shared-files-hint">选择要复制到案件材料的外部文件（只读复制，重名不覆盖）</span>
        ) : (
          files.map((f) => (
            <span key={f.alias} className="shared-files-chip" title={f.path} data-alias={f.alias}>
              {f.name}
              <button type="button" aria-label={"移除 " + f.name} disabled={busy} onClick={() => remove(f.alias)}>
                ×
              </button>
            </span>
          ))
        )}
      </div>
      <div className="shared-files-row" role="radiogroup" aria-label="复制到">
        复制到：
        {SCOPES.map((s) => (
          <label key={s.scope} title={s.tip}>
            <input
              type="radio"
              name="shared-files-scope"
              checked={scope === s.scope}
              disabled={busy || (s.scope !== "all" && ids[s.scope].length === 0)}
              onChange={() => pickScope(s.scope)}
            />
            {`${s.label}（${ids[s.scope].length}）`}
          </label>
        ))}
      </div>
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy || files.length === 0 || n === 0}
        onClick={preview}
      >
        {planning ? "生成中…" : `预览复制计划（${n} 案件 × ${files.length} 文件）`}
      </button>
      {warnings.map((w, i) => (
        <div key={i} className="organise-warning">
          ⚠ {w}
        </div>
      ))}
      {plan && plan.length > 0 && (
        <div className="shared-files-plan" data-testid="shared-files-plan">
          <div className="organise-plan-summary">
            {`将复制 ${k} 项` + (conflicts > 0 ? `，跳过 ${conflicts} 项（目标已存在，不覆盖）` : "")}
          </div>
          {plan.map((a, i) => (
            <div key={i} className={"shared-files-action shared-files-" + a.status} data-testid="shared-files-action">
              {a.case_name || a.case}
              {" ← "}
              <code>{fileBaseName(a.dst || a.src)}</code>
              {a.status === "conflict" && <span className="fileops-tag">已存在·跳过</span>}
              {a.status === "error" && <span className="fileops-tag fileops-tag-danger">{a.note || "错误"}</span>}
            </div>
          ))}
          <div className="organise-confirm">
            <button
              type="button"
              className="btn btn-primary"
              disabled={applying || k === 0}
              title={k === 0 ? "无可执行项（全部冲突或错误）" : undefined}
              onClick={confirm}
            >
              {applying ? "执行中…" : `确认复制（${k} 项）`}
            </button>
            <button type="button" className="btn" disabled={applying} onClick={() => setPlan(null)}>
              取消
            </button>
          </div>
        </div>
      )}
      {status && (
        <div
          className={status.ok ? "shared-files-status-ok" : "shared-files-status-error"}
          data-testid="shared-files-status"
        >
          {(status.ok ? "✓ " : "✗ ") + status.text}
        </div>
      )}
    </ModalFrame>
  );
}
