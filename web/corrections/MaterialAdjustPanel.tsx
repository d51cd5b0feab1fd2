import { useRef, useState } from "react";
import { answerKey, isRecord, runLock, useBatch, useFreshLoad, type RunLock } from "../app";
import { partiesGet } from "../app/api";
import { AdjustChat, type AdjustChatHandle } from "./AdjustChat";
import { BulkNameForm } from "./BulkNameForm";
import { DocumentFrame, type FrameTexts } from "./DocumentFrame";
import { failedList, listPreviewOf } from "./documentPreviews";
import { describeMaterialOp, materialApplyNote, selectedRows, type ListRow } from "./documentRules";
import { ExcludedChips, Warnings } from "./ListChips";
import { MaterialAddBar } from "./MaterialAddBar";
import { MaterialTable } from "./MaterialTable";
import { useCaseSelection } from "./useCaseSelection";
import { useDocumentPreview } from "./useDocumentPreview";
import { useMaterialAdd } from "./useMaterialAdd";
import { useMaterialExports } from "./useMaterialExports";
import { useMaterialFiles } from "./useMaterialFiles";

export interface MaterialAdjustPanelProps {
  batch: string | null;
  partyId: string | null;
}

const HINT =
  "用自然语言描述调整，例如：把身份证的证明事项改成XXX / 排除证据目录 / 把放款凭证改名叫放款凭证（银行） / 把借款合同和委托担保合同合并成合同文件 / 把借款合同第1页单独拆出来";
const FRAME: FrameTexts = {
  name: "案件材料",
  globalText: "未选择批次（全局配置模式）：材料明细在批次案件内展示，此处维护全局调整规则--所有批次生效，批次规则优先",
  globalHint:
    "全局模式：用自然语言描述要固化的调整，例如：把身份证的证明事项改成XXX / 排除证据目录（对所有批次生效，批次规则优先）",
  globalNote: "已存为全局规则。所有批次生效（批次规则优先）；生成证据目录/材料预览时体现。",
};
const BATCH_MODE = [{ label: "应用（全批次逐案件）", scope: "batch" }];

/** Whether the case has agents: a non-empty 代理人 list in its parties. */
function useHasAgents(batch: string, partyId: string): boolean {
  const { value } = useFreshLoad(answerKey("parties-agents", batch, partyId), () =>
    partiesGet(batch, partyId).then(
      (p) => isRecord(p) && Array.isArray(p.代理人) && p.代理人.length > 0,
      () => false,
    ),
  );
  return value === true;
}

/** The view 案件材料: the case's files grouped by category, with opening,
 *  upload flags, merging, adding, exports and the correction chat. */
export function MaterialAdjustPanel({ batch, partyId }: MaterialAdjustPanelProps) {
  return (
    <DocumentFrame domain="material" batch={batch} partyId={partyId} texts={FRAME} describeOp={describeMaterialOp}>
      {(b, p) => <CaseMaterials batch={b} partyId={p} />}
    </DocumentFrame>
  );
}

function CaseMaterials({ batch, partyId }: { batch: string; partyId: string }) {
  const lock = runLock(useBatch().batchRunning);
  const { preview, loading, reload } = useDocumentPreview("material", batch, partyId, listPreviewOf, failedList);
  const hasAgents = useHasAgents(batch, partyId);
  const rows = preview?.rows ?? [];
  const [selection, setSelection] = useCaseSelection("material", batch, partyId, preview && !loading ? rows : null);
  const files = useMaterialFiles(batch, partyId, () => {
    reload();
    setSelection(new Set());
  });
  const exports = useMaterialExports(batch, partyId);
  const { add, put: putAdd, choose, putIn } = useMaterialAdd(batch, partyId, reload);
  const [merging, setMerging] = useState(false);
  const chat = useRef<AdjustChatHandle>(null);
  const picked = selectedRows(selection, rows);

  const merge = (name: string, proofText: string) => {
    if (picked.length < 2) return;
    const op: Record<string, unknown> = { type: "拆分合并", target: picked.map((r) => r.文件名), value: name };
    if (proofText) op["证明事项"] = proofText;
    chat.current?.injectPending([op], `合并 ${picked.length} 个文件为「${name}」（快捷操作）`);
    setMerging(false);
    setSelection(new Set());
  };

  return (
    <div className="doc-adjust" data-testid="material-adjust">
      <div className="doc-adjust-toolbar">
        <span>
          案件：<code>{partyId}</code>
        </span>
        <span className="doc-adjust-hint">
          规则按批次保存（重跑合帙不丢）；拆分编辑为案件级即时执行，重跑合帙会丢失；双击行可打开文件
        </span>
        <span className="doc-adjust-buttons">
          <button
            type="button"
            className="btn"
            title="把盖章扫描件/补充材料放入本案（登记 index.json，自动联动证据目录与网立预检）"
            disabled={loading || exports.exporting || add.adding}
            onClick={() => void choose()}
          >
            添加材料…
          </button>
          <button type="button" className="btn" disabled={loading || exports.exporting} onClick={() => void reload()}>
            刷新预览
          </button>
          <button
            type="button"
            className="btn"
            title="导出可诉讼材料包 zip（起诉状 + 证据目录 + 证据，与云端上传同一套清单）"
            disabled={exports.exporting || loading || rows.length === 0}
            onClick={() => void exports.packCase()}
          >
            {exports.exporting ? "导出中…" : "案件材料包"}
          </button>
        </span>
      </div>
      {add.open && <MaterialAddBar add={add} lock={lock} onChange={putAdd} onPutIn={() => void putIn()} />}
      {add.status && (
        <div className={add.status.ok ? "doc-adjust-ok" : "doc-adjust-bad"} data-testid="material-add-status">
          {add.status.text}
        </div>
      )}
      <div className="doc-adjust-list" data-testid="material-preview" aria-busy={loading}>
        {loading ? (
          "加载中…"
        ) : rows.length === 0 ? (
          "无预览（先运行合帙生成 index.json）"
        ) : (
          <>
            {selection.size > 0 && (
              <BulkBar
                picked={picked}
                flagging={files.flagging}
                lock={lock}
                exporting={exports.exporting}
                onMerge={() => setMerging(true)}
                onFlag={(off) => void files.setFlags(picked, off)}
                onExport={() => void exports.exportSelection(picked)}
                onClear={() => setSelection(new Set())}
              />
            )}
            <MaterialTable
              rows={rows}
              hasAgents={hasAgents}
              selection={selection}
              onSelect={setSelection}
              busy={files.flagging || loading}
              lock={lock}
              onOpen={(r) => void files.open(r)}
              onFlag={(r) => void files.setFlags([r], r.不上传 === true)}
            />
          </>
        )}
      </div>
      {merging && (
        <BulkNameForm
          title="合并所选项为新文件"
          nameLabel="新文件名"
          members={picked.map((r) => r.文件名)}
          showProof
          onConfirm={merge}
          onCancel={() => setMerging(false)}
        />
      )}
      {files.error && <div className="onboard-warn">{files.error}</div>}
      {exports.status && (
        <div
          className={exports.status.ok ? "doc-adjust-ok" : "doc-adjust-bad"}
        >{`${exports.status.ok ? "✓ " : "✗ "}${exports.status.text}`}</div>
      )}
      <ExcludedChips
        domain="material"
        batch={batch}
        excluded={loading ? [] : (preview?.excluded ?? [])}
        onRestored={() => void reload()}
      />
      <Warnings warnings={loading ? [] : (preview?.warnings ?? [])} />
      <AdjustChat
        ref={chat}
        domain="material"
        batch={batch}
        partyId={partyId}
        emptyHint={HINT}
        describeOp={describeMaterialOp}
        applyNote={materialApplyNote}
        onRulesChanged={() => void reload()}
        extraApplyModes={BATCH_MODE}
      />
    </div>
  );
}

interface BulkBarProps {
  picked: ListRow[];
  flagging: boolean;
  /** A whole-batch run's lock: the run rewrites what a flag change writes. */
  lock: RunLock;
  exporting: boolean;
  onMerge: () => void;
  onFlag: (off: boolean) => void;
  onExport: () => void;
  onClear: () => void;
}

/** What the ticked rows can have done to them together. */
function BulkBar({ picked, flagging, lock, exporting, onMerge, onFlag, onExport, onClear }: BulkBarProps) {
  const n = picked.length;
  return (
    <div className="doc-adjust-bulk">
      <span>{`已选 ${n} 项`}</span>
      <button
        type="button"
        className="btn btn-xs"
        disabled={n < 2}
        title={n < 2 ? "至少选两项才能合并" : undefined}
        onClick={onMerge}
      >
        合并所选项为新文件
      </button>
      <button
        type="button"
        className="btn btn-xs"
        disabled={flagging || lock.locked}
        title={lock.title("把所选项标记为不上传（仅本地留存，不进网立上传清单与证据目录）")}
        onClick={() => onFlag(false)}
      >
        标记不上传
      </button>
      <button
        type="button"
        className="btn btn-xs"
        disabled={flagging || lock.locked}
        title={lock.title("撤销所选项的不上传标记（恢复上传）")}
        onClick={() => onFlag(true)}
      >
        恢复上传
      </button>
      <button
        type="button"
        className="btn btn-xs"
        disabled={exporting}
        title={n === 1 ? "另存所选文件" : "打包所选文件为 zip"}
        onClick={onExport}
      >
        {exporting ? "导出中…" : n === 1 ? "另存所选文件" : `打包所选（${n}）`}
      </button>
      <button type="button" className="btn btn-xs" onClick={onClear}>
        取消选择
      </button>
    </div>
  );
}
