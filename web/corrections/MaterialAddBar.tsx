import type { RunLock } from "../app";
import { DOC_TYPE_SHORT_NAMES, DOC_TYPES } from "./backfillRules";
import type { AddState } from "./useMaterialAdd";

interface Props {
  add: AddState;
  /** A whole-batch run's lock: nothing is put into the case meanwhile. */
  lock: RunLock;
  onChange: (change: Partial<AddState>) => void;
  onPutIn: () => void;
}

/** The bar of the files chosen to add, with their type, proof and the replace box. */
export function MaterialAddBar({ add, lock, onChange, onPutIn }: Props) {
  const short = DOC_TYPE_SHORT_NAMES[add.type];
  return (
    <div className="doc-adjust-addbar" data-testid="material-addbar">
      <span>{`放入 ${add.files.length} 个文件：`}</span>
      <span className="doc-adjust-addnames" title={add.files.join("\n")}>
        {add.files.map((f) => f.slice(f.lastIndexOf("/") + 1)).join("、")}
      </span>
      <select aria-label="文书类型" value={add.type} onChange={(e) => onChange({ type: e.target.value })}>
        {DOC_TYPES.map((t) => (
          <option key={t} value={t}>
            {t}
          </option>
        ))}
      </select>
      <input
        aria-label="证明事项"
        placeholder={`证明事项（默认：证明${add.type}的真实性）`}
        value={add.proof}
        onChange={(e) => onChange({ proof: e.target.value })}
      />
      {short && (
        <label title="勾选=扫描件顶替标准文件名，原生成版移入 _archive/ 留档">
          <input type="checkbox" checked={add.replace} onChange={(e) => onChange({ replace: e.target.checked })} />
          {`替换${short}（原件留档）`}
        </label>
      )}
      <button
        type="button"
        className="btn btn-primary"
        disabled={add.adding || lock.locked}
        title={lock.title()}
        onClick={onPutIn}
      >
        {add.adding ? "写入中…" : "放入案件"}
      </button>
      <button type="button" className="btn" disabled={add.adding} onClick={() => onChange({ open: false })}>
        取消
      </button>
    </div>
  );
}
