import { useRef, useState } from "react";
import { AdjustChat, type AdjustChatHandle } from "./AdjustChat";
import { BulkNameForm } from "./BulkNameForm";
import type { DocumentPanelProps } from "./ComplaintAdjustPanel";
import { DocumentFrame, type FrameTexts } from "./DocumentFrame";
import { failedList, listPreviewOf } from "./documentPreviews";
import { describeEvidenceOp, keyOf, selectedRows } from "./documentRules";
import { ExcludedChips, Warnings } from "./ListChips";
import { RowBox, SelectAllBox } from "./SelectionBoxes";
import { useCaseSelection } from "./useCaseSelection";
import { useDocumentPreview } from "./useDocumentPreview";

const HINT =
  "用自然语言描述调整，例如：把人脸照片的证明事项改成XXX / 身份证放第一项 / 借款合同和委托担保合同合并为一行";
const FRAME: FrameTexts = {
  name: "证据目录",
  globalText:
    "未选择批次（全局配置模式）：证据目录明细在批次案件内展示，此处维护全局调整规则--所有批次生效，批次规则优先",
  globalHint:
    "全局模式：用自然语言描述要固化的调整，例如：把人脸照片的证明事项改成XXX / 身份证放第一项（对所有批次生效，批次规则优先）",
  globalNote: "已存为全局规则。所有批次生效（批次规则优先）；生成证据目录时体现。",
};

/** The view 证据目录: the catalogue with bulk exclude and merge, the excluded
 *  files, regeneration and the correction chat. */
export function EvidenceAdjustPanel(props: DocumentPanelProps) {
  return (
    <DocumentFrame
      domain="evidence"
      batch={props.batch}
      partyId={props.partyId}
      texts={FRAME}
      describeOp={describeEvidenceOp}
    >
      {(batch, partyId) => <CaseEvidence {...props} batch={batch} partyId={partyId} />}
    </DocumentFrame>
  );
}

function CaseEvidence({
  batch,
  partyId,
  running,
  onRegenerate,
}: DocumentPanelProps & { batch: string; partyId: string }) {
  const { preview, loading, reload, setPreview } = useDocumentPreview(
    "evidence",
    batch,
    partyId,
    listPreviewOf,
    failedList,
  );
  const rows = preview?.rows ?? [];
  const [selection, setSelection] = useCaseSelection("evidence", batch, partyId, preview && !loading ? rows : null);
  const [merging, setMerging] = useState(false);
  const chat = useRef<AdjustChatHandle>(null);

  const names = selectedRows(selection, rows).map((r) => r.文件名);

  const exclude = () => {
    if (names.length === 0) return;
    chat.current?.injectPending(
      names.map((name) => ({ type: "排除", target: name })),
      `批量排除 ${names.length} 项（快捷操作）`,
    );
    setSelection(new Set());
  };
  const merge = (name: string, proof: string) => {
    if (names.length < 2) return;
    const op: Record<string, unknown> = { type: "合并", target: names, value: name };
    if (proof) op["证明事项"] = proof;
    chat.current?.injectPending([op], `合并 ${names.length} 项为「${name}」（快捷操作）`);
    setMerging(false);
    setSelection(new Set());
  };

  return (
    <div className="doc-adjust" data-testid="evidence-adjust">
      <div className="doc-adjust-toolbar">
        <span>
          案件：<code>{partyId}</code>
        </span>
        <span className="doc-adjust-hint">调整按批次保存，同批次案件按文件名匹配复用</span>
        <span className="doc-adjust-buttons">
          <button type="button" className="btn" disabled={loading} onClick={() => void reload()}>
            刷新预览
          </button>
          <button type="button" className="btn btn-primary" disabled={running !== null} onClick={onRegenerate}>
            {running === "evidence_dir" ? "生成中…" : "重新生成证据目录 PDF"}
          </button>
        </span>
      </div>
      <div className="doc-adjust-list" data-testid="evidence-preview" aria-busy={loading}>
        {loading ? (
          "加载中…"
        ) : rows.length === 0 ? (
          "无预览（先运行合帙生成 index.json）"
        ) : (
          <>
            {selection.size > 0 && (
              <div className="doc-adjust-bulk">
                <span>{`已选 ${selection.size} 项`}</span>
                <button type="button" className="btn btn-xs" onClick={exclude}>
                  排除所选
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={selection.size < 2}
                  title={selection.size < 2 ? "至少选两项才能合并" : undefined}
                  onClick={() => setMerging(true)}
                >
                  合并所选为一行
                </button>
                <button type="button" className="btn btn-xs" onClick={() => setSelection(new Set())}>
                  取消选择
                </button>
              </div>
            )}
            <table className="doc-adjust-table">
              <thead>
                <tr>
                  <th>
                    <SelectAllBox selection={selection} rows={rows} onChange={setSelection} />
                  </th>
                  <th>序号</th>
                  <th>文件名</th>
                  <th>证明事项</th>
                  <th>来源</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => (
                  <tr key={keyOf(r)} className={`ea-row src-${r.source}`} data-file={r.文件名}>
                    <td>
                      <RowBox selection={selection} row={r} onChange={setSelection} />
                    </td>
                    <td>{r.序号}</td>
                    <td className="mono">
                      {r.文件名}
                      {r.成员 && r.成员.length > 0 && (
                        <div className="doc-adjust-members">{`成员：${r.成员.join("、")}`}</div>
                      )}
                    </td>
                    <td>{r.证明事项}</td>
                    <td>
                      {r.source === "已调整" ? (
                        <span className="badge badge-adjusted" title={`规则 ${r.rule_id}`}>
                          已调整
                        </span>
                      ) : r.source === "统一追加" ? (
                        <span className="badge badge-extra">追加</span>
                      ) : (
                        "默认"
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
      </div>
      {merging && (
        <BulkNameForm
          title="合并所选为一行"
          nameLabel="组名"
          members={names}
          showProof
          onConfirm={merge}
          onCancel={() => setMerging(false)}
        />
      )}
      <ExcludedChips
        domain="evidence"
        batch={batch}
        excluded={loading ? [] : (preview?.excluded ?? [])}
        onRestored={() => void reload()}
      />
      <Warnings warnings={loading ? [] : (preview?.warnings ?? [])} />
      <AdjustChat
        ref={chat}
        domain="evidence"
        batch={batch}
        partyId={partyId}
        emptyHint={HINT}
        describeOp={describeEvidenceOp}
        applyNote={(r) =>
          `已应用 ${r.applied} 项调整（批次规则共 ${r.total_rules} 条）。点「重新生成证据目录 PDF」后生效。`
        }
        onRulesChanged={() => void reload()}
        onChatPreview={(p) => setPreview(p === undefined || p === null ? null : listPreviewOf(p))}
      />
    </div>
  );
}
