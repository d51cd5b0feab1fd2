import { useLayoutEffect, useRef, useState } from "react";
import { failureText } from "../app";
import { backfillApply, backfillPlan } from "../app/api";
import { ModalFrame } from "../app";
import { openDialog } from "../app/bridge";
import { backfillPlanOf, backfillResultOf, type BackfillResult } from "./backfillResults";
import {
  assignedCounts,
  DOC_TYPES,
  editRow,
  isKnownDocType,
  LOW_CONFIDENCE,
  matchMethodLabel,
  mergeFiles,
  resultHeadline,
  type BackfillCase,
  type BackfillRow,
} from "./backfillRules";
import { useBackfillLog } from "./useBackfillLog";

export interface BackfillDialogProps {
  visible: boolean;
  batch: string;
  cases: BackfillCase[];
  onClose: () => void;
  onDone: () => void;
}

type Stage = "form" | "planning" | "review" | "applying" | "result";

const FORM_TEXT =
  "选择用印后的扫描件（委托书/所函/起诉状等）。命名含被告姓名或合同编号可自动匹配； 扫描仪流水号（SKM_xxx）将用本地视觉模型识别首页内容匹配；仍匹配不上的在下一步人工指派。";
const VLM_LABEL = "用本地视觉模型识别扫描件内容（更准，约 2 秒/文件；关闭则仅按文件名匹配）";
export const BACKFILL_PICK_TITLE = "选择盖章扫描件（可多选）…";

function lastComponent(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1) || path;
}

/** Puts stamped scans back into their cases: pick, match, review, write. */
export function BackfillDialog(props: BackfillDialogProps) {
  if (!props.visible) return null;
  return <BackfillBody {...props} />;
}

function BackfillBody({ batch, cases, onClose, onDone }: BackfillDialogProps) {
  const [stage, setStage] = useState<Stage>("form");
  const [files, setFiles] = useState<string[]>([]);
  const [useVlm, setUseVlm] = useState(true);
  const [rows, setRows] = useState<BackfillRow[]>([]);
  const [conflicts, setConflicts] = useState<{ file: string; warning: string }[]>([]);
  const [error, setError] = useState("");
  const [result, setResult] = useState<BackfillResult | null>(null);
  const { log, phase, clearLog } = useBackfillLog();
  const busy = stage === "planning" || stage === "applying";

  const pick = async () => {
    try {
      const chosen = await openDialog({
        multiple: true,
        title: BACKFILL_PICK_TITLE,
        filters: [{ name: "材料文件", extensions: ["pdf", "png", "jpg", "jpeg", "docx"] }],
      });
      if (chosen === null) return;
      setFiles((old) => mergeFiles(old, Array.isArray(chosen) ? chosen : [chosen]));
      setError("");
    } catch (e) {
      setError(failureText(e));
    }
  };

  const match = async () => {
    setStage("planning");
    setError("");
    clearLog();
    try {
      const plan = backfillPlanOf(await backfillPlan(batch, files, !useVlm));
      if (!plan || !plan.ok) {
        setError((plan && plan.error) || "匹配失败");
        setStage("form");
        return;
      }
      setRows(plan.rows);
      setConflicts(plan.conflicts);
      setStage("review");
    } catch (e) {
      setError(failureText(e));
      setStage("form");
    }
  };

  const write = async () => {
    setStage("applying");
    setError("");
    try {
      const answer = backfillResultOf(await backfillApply(batch, JSON.stringify(rows)));
      if (!answer) {
        setError("回填结果无法识别");
        setStage("review");
        return;
      }
      setResult(answer);
      setStage("result");
      if (answer.applied > 0) onDone();
    } catch (e) {
      setError(failureText(e));
      setStage("review");
    }
  };

  const edit = (i: number, change: Partial<BackfillRow>) =>
    setRows((old) => old.map((row, j) => (j === i ? editRow(row, change, cases) : row)));

  return (
    <ModalFrame
      title={`回填盖章扫描件\u3000·\u3000${batch}`}
      label="回填盖章扫描件"
      onClose={onClose}
      closeDisabled={busy}
      closeMark="✕"
      backdropCloses={false}
      className="backfill-modal"
      testId="backfill-dialog"
    >
      {stage === "form" && (
        <>
          <p className="backfill-text">{FORM_TEXT}</p>
          <div className="onboard-row">
            <button type="button" className="btn" onClick={() => void pick()}>
              选择扫描件…
            </button>
            <span>{`${files.length} 个文件`}</span>
          </div>
          <ul className="backfill-files">
            {files.map((f) => (
              <li key={f}>
                <span title={f}>{lastComponent(f)}</span>
                <button
                  type="button"
                  className="btn btn-xs"
                  onClick={() => setFiles((old) => old.filter((x) => x !== f))}
                >
                  移除
                </button>
              </li>
            ))}
          </ul>
          <label className="backfill-vlm">
            <input type="checkbox" checked={useVlm} onChange={(e) => setUseVlm(e.target.checked)} />
            {VLM_LABEL}
          </label>
          {error && <div className="onboard-err">{error}</div>}
          <div className="onboard-actions">
            <button
              type="button"
              className="btn btn-primary"
              disabled={files.length === 0}
              onClick={() => void match()}
            >
              开始匹配
            </button>
            <button type="button" className="btn" onClick={onClose}>
              取消
            </button>
          </div>
        </>
      )}
      {busy && (
        <>
          <div className="backfill-phase" data-testid="backfill-phase">
            {phase || (stage === "planning" ? "匹配中…" : "写入中…")}
          </div>
          <LogView lines={log} />
        </>
      )}
      {stage === "review" && (
        <Review
          rows={rows}
          cases={cases}
          conflicts={conflicts}
          error={error}
          onEdit={edit}
          onWrite={() => void write()}
          onBack={() => setStage("form")}
          onCancel={onClose}
        />
      )}
      {stage === "result" && result && <ResultView result={result} rows={rows.length} onDone={onClose} />}
    </ModalFrame>
  );
}

function LogView({ lines }: { lines: string[] }) {
  const box = useRef<HTMLPreElement>(null);
  // Once per drawn batch of lines, which the log hook limits to once per frame.
  useLayoutEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lines]);
  return (
    <pre className="backfill-log" ref={box} data-testid="backfill-log">
      {lines.join("\n")}
    </pre>
  );
}

interface ReviewProps {
  rows: BackfillRow[];
  cases: BackfillCase[];
  conflicts: { file: string; warning: string }[];
  error: string;
  onEdit: (i: number, change: Partial<BackfillRow>) => void;
  onWrite: () => void;
  onBack: () => void;
  onCancel: () => void;
}

function Review({ rows, cases, conflicts, error, onEdit, onWrite, onBack, onCancel }: ReviewProps) {
  const { assigned, replace } = assignedCounts(rows);
  return (
    <>
      {conflicts.map((c, i) => (
        <div key={i} className="onboard-warn">{`⚠ ${c.file}：${c.warning}`}</div>
      ))}
      <p className="backfill-text">
        {`共 ${rows.length} 项，已指派 ${assigned} 项（替换 ${replace} / 新增 ${assigned - replace}）。 「待人工/未匹配」行必须指派案件才会写入；替换=扫描件顶替标准文件名，原生成版移入 _archive/ 留档。 置信度 <0.7 标红，请人工复核。`}
      </p>
      <div className="backfill-table-wrap">
        <table className="backfill-table" data-testid="backfill-review">
          <thead>
            <tr>
              {["文件", "案件", "文书类型", "动作", "目标文件名", "证明事项", "匹配"].map((h) => (
                <th key={h}>{h}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, i) => (
              <ReviewRow key={row.file} row={row} cases={cases} onEdit={(change) => onEdit(i, change)} />
            ))}
          </tbody>
        </table>
      </div>
      {error && <div className="onboard-err">{error}</div>}
      <div className="onboard-actions">
        <button type="button" className="btn btn-primary" disabled={assigned === 0} onClick={onWrite}>
          {`执行回填（${assigned} 项）`}
        </button>
        <button type="button" className="btn" onClick={onBack}>
          上一步
        </button>
        <button type="button" className="btn" onClick={onCancel}>
          取消
        </button>
      </div>
    </>
  );
}

function ReviewRow({
  row,
  cases,
  onEdit,
}: {
  row: BackfillRow;
  cases: BackfillCase[];
  onEdit: (change: Partial<BackfillRow>) => void;
}) {
  const low = row.confidence < LOW_CONFIDENCE;
  const known = isKnownDocType(row.doc_type);
  const candidateIds = new Set(row.candidates.map((c) => c.party_id));
  return (
    <tr className={low ? "backfill-row backfill-low" : "backfill-row"} data-file={row.filename}>
      <td title={row.vlm_error || row.file}>
        {row.filename}
        {row.vlm_error && <span title={row.vlm_error}>⚠</span>}
      </td>
      <td>
        <select aria-label="案件" value={row.party_id} onChange={(e) => onEdit({ party_id: e.target.value })}>
          <option value="">— 指派案件 —</option>
          {row.candidates.map((c) => (
            <option
              key={`c-${c.party_id}`}
              value={c.party_id}
            >{`★ ${c.party_name}（${c.party_id}）${c.reason}`}</option>
          ))}
          {cases
            .filter((c) => !candidateIds.has(c.party_id))
            .map((c) => (
              <option key={c.party_id} value={c.party_id}>{`${c.name}（${c.party_id}）`}</option>
            ))}
        </select>
      </td>
      <td>
        <select
          aria-label="文书类型"
          value={known ? row.doc_type : "其他"}
          onChange={(e) => onEdit({ doc_type: e.target.value })}
        >
          {DOC_TYPES.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </select>
        {!known && (
          <input
            aria-label="自定义文书类型"
            value={row.doc_type}
            onChange={(e) => onEdit({ doc_type: e.target.value })}
          />
        )}
      </td>
      <td>
        {(["replace", "add"] as const).map((a) => (
          <label key={a}>
            <input
              type="radio"
              name={`action-${row.file}`}
              checked={row.action === a}
              onChange={() => onEdit({ action: a })}
            />
            {a === "replace" ? "替换" : "新增"}
          </label>
        ))}
      </td>
      <td>
        <input
          aria-label="目标文件名"
          value={row.target_filename}
          onChange={(e) => onEdit({ target_filename: e.target.value })}
        />
      </td>
      <td>
        <input
          aria-label="证明事项"
          placeholder="证明…"
          value={row.证明事项}
          onChange={(e) => onEdit({ 证明事项: e.target.value })}
        />
      </td>
      <td>
        <span className={`badge backfill-method-${row.match_method}`}>{matchMethodLabel(row.match_method)}</span>
        {row.confidence > 0 && (
          <span className={low ? "backfill-confidence-low" : undefined}>{` ${Math.round(row.confidence * 100)}%`}</span>
        )}
      </td>
    </tr>
  );
}

function ResultView({ result, rows, onDone }: { result: BackfillResult; rows: number; onDone: () => void }) {
  const head = resultHeadline(result, rows);
  return (
    <>
      <div className={`backfill-result backfill-result-${head.tone}`} data-testid="backfill-result">
        {head.text}
      </div>
      {result.errors.map((e, i) => (
        <div key={i} className="onboard-err">{`✕ ${e.file}：${e.error}`}</div>
      ))}
      {result.hasLinkage && (
        <details open className="backfill-linkage">
          <summary>联动收尾（证据目录重生 + 网立预检）</summary>
          {result.linkageError && <div className="onboard-err">{result.linkageError}</div>}
          {result.linkage.map(({ caseId, entry }) => (
            <div key={caseId} className="backfill-linkage-row" data-testid="backfill-linkage-row">
              <code>{caseId}</code>{" "}
              <span className={entry.evidenceOk ? "backfill-good" : "backfill-bad"}>
                {"证据目录 " + (entry.evidenceOk ? "已更新" : `失败：${entry.evidenceError || "?"}`)}
              </span>{" "}
              <span className={entry.precheckStatus === "ok" ? "backfill-good" : "backfill-bad"}>
                {"预检 " +
                  (entry.precheckStatus === "ok"
                    ? "通过（可网立）"
                    : (entry.precheckStatus || "?") +
                      (entry.missing.length > 0 ? `：缺 ${entry.missing.join("、")}` : ""))}
              </span>
            </div>
          ))}
        </details>
      )}
      <div className="onboard-actions">
        <button type="button" className="btn btn-primary" onClick={onDone}>
          完成
        </button>
      </div>
    </>
  );
}
