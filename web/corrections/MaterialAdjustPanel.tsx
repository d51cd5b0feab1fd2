import { Fragment, useEffect, useRef, useState } from "react";
import { isRecord } from "../app";
import {
  backfillApply,
  exportCasePackage,
  exportFilesZip,
  exportOutputFile,
  materialSetUploadFlag,
  openCaseFile,
  partiesGet,
} from "../app/api";
import { openDialog, saveDialog } from "../app/bridge";
import { AdjustChat, type AdjustChatHandle } from "./AdjustChat";
import { backfillResultOf } from "./backfillResults";
import { DOC_TYPE_SHORT_NAMES, DOC_TYPES } from "./backfillRules";
import { BulkNameForm } from "./BulkNameForm";
import { failedList, listPreviewOf } from "./documentPreviews";
import {
  addRows,
  addStatus,
  DOCUMENTS_CATEGORY,
  describeMaterialOp,
  fileKey,
  groupMaterials,
  keyOf,
  materialApplyNote,
  selectedRows,
  type ListRow,
} from "./documentRules";
import { ExcludedChips, Warnings } from "./ListChips";
import { RowBox, SelectAllBox } from "./SelectionBoxes";
import { useCaseSelection, useCaseState } from "./useCaseSelection";
import { useDocumentPreview } from "./useDocumentPreview";

export interface MaterialAdjustPanelProps {
  batch: string | null;
  partyId: string | null;
}

const HINT =
  "用自然语言描述调整，例如：把身份证的证明事项改成XXX / 排除证据目录 / 把放款凭证改名叫放款凭证（银行） / 把借款合同和委托担保合同合并成合同文件 / 把借款合同第1页单独拆出来";
const GLOBAL_TEXT =
  "未选择批次（全局配置模式）：材料明细在批次案件内展示，此处维护全局调整规则--所有批次生效，批次规则优先";
const GLOBAL_HINT =
  "全局模式：用自然语言描述要固化的调整，例如：把身份证的证明事项改成XXX / 排除证据目录（对所有批次生效，批次规则优先）";
export const ADD_MATERIAL_TITLE = "选择要放入本案的材料（盖章扫描件/补充文书，可多选）…";
const ZIP = [{ name: "ZIP", extensions: ["zip"] }];
const BATCH_MODE = [{ label: "应用（全批次逐案件）", scope: "batch" }];

type Status = { ok: boolean; text: string } | null;

/** What the view holds for its case; another case starts from EMPTY_VIEW. */
interface ViewState {
  merging: boolean;
  error: string;
  exported: Status;
  addOpen: boolean;
  addFiles: string[];
  proof: string;
  replace: boolean;
  added: Status;
}

const EMPTY_VIEW: ViewState = {
  merging: false,
  error: "",
  exported: null,
  addOpen: false,
  addFiles: [],
  proof: "",
  replace: false,
  added: null,
};

/** Whether the case has agents; an answer after the case changed is dropped. */
function useHasAgents(batch: string | null, partyId: string | null): boolean {
  const [state, setState] = useState({ subject: "", agents: false });
  const subject = `${batch ?? ""}\u0000${partyId ?? ""}`;
  useEffect(() => {
    if (!batch || !partyId) return;
    let current = true;
    partiesGet(batch, partyId).then(
      (p) => current && setState({ subject, agents: isRecord(p) && Array.isArray(p.代理人) && p.代理人.length > 0 }),
      () => current && setState({ subject, agents: false }),
    );
    return () => {
      current = false;
    };
  }, [batch, partyId, subject]);
  return state.subject === subject && state.agents;
}

/** The view 案件材料: the case's files grouped by category, with opening,
 *  upload flags, merging, adding, exports and the correction chat. */
export function MaterialAdjustPanel({ batch, partyId }: MaterialAdjustPanelProps) {
  const { preview, loading, reload } = useDocumentPreview("material", batch, partyId, listPreviewOf, failedList);
  const hasAgents = useHasAgents(batch, partyId);
  const [selection, setSelection] = useCaseSelection(batch, partyId);
  const [view, setView] = useCaseState<ViewState>(batch, partyId, EMPTY_VIEW);
  const [exporting, setExporting] = useState(false);
  const [flagging, setFlagging] = useState(false);
  const [adding, setAdding] = useState(false);
  const [addType, setAddType] = useState("其他");
  const chat = useRef<AdjustChatHandle>(null);
  const put = (change: Partial<ViewState>) => setView((old) => ({ ...old, ...change }));
  const { merging, error, exported, addOpen, addFiles, proof, replace, added } = view;
  const setMerging = (v: boolean) => put({ merging: v });
  const setError = (v: string) => put({ error: v });
  const setExported = (v: Status) => put({ exported: v });
  const setAdded = (v: Status) => put({ added: v });

  if (!batch) {
    return (
      <div className="doc-adjust">
        <div className="doc-adjust-global">{GLOBAL_TEXT}</div>
        <AdjustChat
          domain="material"
          batch="全局"
          partyId={null}
          emptyHint={GLOBAL_HINT}
          describeOp={describeMaterialOp}
          applyNote={() => "已存为全局规则。所有批次生效（批次规则优先）；生成证据目录/材料预览时体现。"}
          onRulesChanged={() => {}}
        />
      </div>
    );
  }
  if (!partyId) return <div className="doc-adjust-empty">请先选择案件，再使用案件材料对话微调</div>;

  const rows = preview?.rows ?? [];
  const picked = selectedRows(selection, rows);
  const short = DOC_TYPE_SHORT_NAMES[addType];

  const setFlags = async (targets: ListRow[], off: boolean) => {
    if (targets.length === 0) return;
    setFlagging(true);
    setError("");
    try {
      await materialSetUploadFlag(batch, partyId, targets.map(fileKey), off);
      reload();
      setSelection(new Set());
    } catch (e) {
      setError(String(e));
    }
    setFlagging(false);
  };

  const open = async (row: ListRow) => {
    setError("");
    try {
      await openCaseFile(batch, partyId, fileKey(row));
    } catch (e) {
      setError(String(e));
    }
  };

  const packCase = async () => {
    const out = await saveDialog({ defaultPath: `${partyId}-材料包.zip`, filters: ZIP });
    if (!out) return;
    setExporting(true);
    setExported(null);
    try {
      const r = await exportCasePackage(batch, partyId, out);
      const v = isRecord(r) ? r : {};
      setExported(
        v.ok === true
          ? {
              ok: true,
              text: `已导出材料包：${String(v.out ?? out)}（${Number(v.count ?? 0)} 个文件，${Number(v.size_mb ?? 0)} MB）`,
            }
          : { ok: false, text: typeof v.error === "string" && v.error ? v.error : "导出失败" },
      );
    } catch (e) {
      setExported({ ok: false, text: String(e) });
    }
    setExporting(false);
  };

  const exportSelection = async () => {
    if (picked.length === 0) return;
    setExported(null);
    const paths = picked.map((r) => `files/${partyId}/${fileKey(r)}`);
    if (picked.length === 1) {
      const dst = await saveDialog({ defaultPath: fileKey(picked[0]) });
      if (!dst) return;
      setExporting(true);
      try {
        await exportOutputFile(batch, paths[0], dst);
        setExported({ ok: true, text: `已另存为：${dst}` });
      } catch (e) {
        setExported({ ok: false, text: String(e) });
      }
      setExporting(false);
      return;
    }
    const out = await saveDialog({ defaultPath: `${partyId}-选中文件.zip`, filters: ZIP });
    if (!out) return;
    setExporting(true);
    try {
      const r = await exportFilesZip(batch, out, paths);
      const v = isRecord(r) ? r : {};
      setExported(
        v.ok === true
          ? {
              ok: true,
              text: `已打包 ${Number(v.count ?? 0)} 个文件：${String(v.out ?? out)}（${Number(v.size_mb ?? 0)} MB）`,
            }
          : { ok: false, text: typeof v.error === "string" && v.error ? v.error : "导出失败" },
      );
    } catch (e) {
      setExported({ ok: false, text: String(e) });
    }
    setExporting(false);
  };

  const chooseFiles = async () => {
    try {
      const chosen = await openDialog({
        multiple: true,
        title: ADD_MATERIAL_TITLE,
        filters: [{ name: "材料文件", extensions: ["pdf", "png", "jpg", "jpeg", "docx"] }],
      });
      if (chosen === null) return;
      const list = Array.isArray(chosen) ? chosen : [chosen];
      if (list.length === 0) return;
      setView((old) => ({ ...old, addFiles: [...new Set([...old.addFiles, ...list])], addOpen: true, added: null }));
    } catch (e) {
      setAdded({ ok: false, text: String(e) });
    }
  };

  const putIn = async () => {
    if (addFiles.length === 0) return;
    setAdding(true);
    setAdded(null);
    try {
      const r = backfillResultOf(
        await backfillApply(batch, JSON.stringify(addRows(addFiles, partyId, addType, proof, replace))),
      );
      const status = r ? addStatus(r) : { ok: false, text: "未知错误" };
      setAdded(status);
      if (r && r.applied > 0) {
        const failed = new Set(r.errors.map((e) => e.file));
        const left = addFiles.filter((f) => failed.has(f));
        put(
          left.length === 0
            ? { added: status, addFiles: [], addOpen: false, proof: "", replace: false }
            : { added: status, addFiles: left },
        );
        reload();
      }
    } catch (e) {
      setAdded({ ok: false, text: String(e) });
    }
    setAdding(false);
  };

  const merge = (name: string, proofText: string) => {
    if (picked.length < 2) return;
    const op: Record<string, unknown> = { type: "拆分合并", target: picked.map((r) => r.文件名), value: name };
    if (proofText) op["证明事项"] = proofText;
    chat.current?.injectPending([op], `合并 ${picked.length} 个文件为「${name}」（快捷操作）`);
    setMerging(false);
    setSelection(new Set());
  };

  const rowView = (r: ListRow) => (
    <tr key={keyOf(r)} className={`ea-row src-${r.source}`} data-file={fileKey(r)} onDoubleClick={() => void open(r)}>
      <td>
        <RowBox selection={selection} row={r} onChange={setSelection} />
      </td>
      <td>{r.序号}</td>
      <td className="mono">
        <span className={r.不上传 ? "doc-adjust-offline" : undefined}>{r.文件名}</span>
        {r.AI识别 && (
          <span className="badge" title="字典外文件，类型与证明事项由 AI 识别，请人工确认">
            AI
          </span>
        )}
        {r.不上传 && (
          <span className="badge badge-noupload" title="已标记不上传：不进网立上传清单与证据目录，仅本地留存">
            不上传
          </span>
        )}
      </td>
      <td>{r.证明事项}</td>
      <td>
        {r.source === "已调整" ? (
          <span className="badge badge-adjusted" title={`规则 ${r.rule_id}`}>
            已调整
          </span>
        ) : (
          "默认"
        )}
      </td>
      <td>
        <button
          type="button"
          className="btn btn-xs"
          disabled={flagging}
          title={
            r.不上传 ? "恢复上传：重新纳入网立上传清单与证据目录" : "标记不上传：仅本地留存，不进网立上传清单与证据目录"
          }
          onClick={() => void setFlags([r], r.不上传 === true)}
        >
          {r.不上传 ? "恢复上传" : "不上传"}
        </button>
      </td>
    </tr>
  );
  const none = (key: string) => (
    <tr key={key}>
      <td colSpan={6} className="doc-adjust-none">
        暂无
      </td>
    </tr>
  );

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
            disabled={loading || exporting || adding}
            onClick={() => void chooseFiles()}
          >
            添加材料…
          </button>
          <button type="button" className="btn" disabled={loading || exporting} onClick={() => void reload()}>
            刷新预览
          </button>
          <button
            type="button"
            className="btn"
            title="导出可诉讼材料包 zip（起诉状 + 证据目录 + 证据，与云端上传同一套清单）"
            disabled={exporting || loading || rows.length === 0}
            onClick={() => void packCase()}
          >
            {exporting ? "导出中…" : "案件材料包"}
          </button>
        </span>
      </div>
      {addOpen && (
        <div className="doc-adjust-addbar" data-testid="material-addbar">
          <span>{`放入 ${addFiles.length} 个文件：`}</span>
          <span className="doc-adjust-addnames" title={addFiles.join("\n")}>
            {addFiles.map((f) => f.slice(f.lastIndexOf("/") + 1)).join("、")}
          </span>
          <select aria-label="文书类型" value={addType} onChange={(e) => setAddType(e.target.value)}>
            {DOC_TYPES.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
          <input
            aria-label="证明事项"
            placeholder={`证明事项（默认：证明${addType}的真实性）`}
            value={proof}
            onChange={(e) => put({ proof: e.target.value })}
          />
          {short && (
            <label title="勾选=扫描件顶替标准文件名，原生成版移入 _archive/ 留档">
              <input type="checkbox" checked={replace} onChange={(e) => put({ replace: e.target.checked })} />
              {`替换${short}（原件留档）`}
            </label>
          )}
          <button type="button" className="btn btn-primary" disabled={adding} onClick={() => void putIn()}>
            {adding ? "写入中…" : "放入案件"}
          </button>
          <button type="button" className="btn" disabled={adding} onClick={() => put({ addOpen: false })}>
            取消
          </button>
        </div>
      )}
      {added && (
        <div className={added.ok ? "doc-adjust-ok" : "doc-adjust-bad"} data-testid="material-add-status">
          {added.text}
        </div>
      )}
      <div className="doc-adjust-list" data-testid="material-preview">
        {loading && !preview ? (
          "加载中…"
        ) : rows.length === 0 ? (
          "无预览（先运行合帙生成 index.json）"
        ) : (
          <>
            {selection.size > 0 && (
              <div className="doc-adjust-bulk">
                <span>{`已选 ${selection.size} 项`}</span>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={selection.size < 2}
                  title={selection.size < 2 ? "至少选两项才能合并" : undefined}
                  onClick={() => setMerging(true)}
                >
                  合并所选项为新文件
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={flagging}
                  title="把所选项标记为不上传（仅本地留存，不进网立上传清单与证据目录）"
                  onClick={() => void setFlags(picked, false)}
                >
                  标记不上传
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={flagging}
                  title="撤销所选项的不上传标记（恢复上传）"
                  onClick={() => void setFlags(picked, true)}
                >
                  恢复上传
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  disabled={exporting}
                  title={picked.length === 1 ? "另存所选文件" : "打包所选文件为 zip"}
                  onClick={() => void exportSelection()}
                >
                  {exporting ? "导出中…" : picked.length === 1 ? "另存所选文件" : `打包所选（${picked.length}）`}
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
                  <th>上传</th>
                </tr>
              </thead>
              <tbody>
                {groupMaterials(rows, hasAgents).map((g) => (
                  <Fragment key={g.category}>
                    <tr className="doc-adjust-group" data-group={g.category}>
                      <td colSpan={6}>{g.rows.length > 0 ? `${g.category}（${g.rows.length}）` : g.category}</td>
                    </tr>
                    {g.category === DOCUMENTS_CATEGORY && g.levels
                      ? g.levels.map((l) => (
                          <Fragment key={l.level}>
                            <tr className="doc-adjust-subgroup">
                              <td colSpan={6}>{`${l.level}文书（${l.rows.length}）`}</td>
                            </tr>
                            {l.rows.length > 0 ? l.rows.map(rowView) : none(`none-${l.level}`)}
                          </Fragment>
                        ))
                      : g.rows.length > 0
                        ? g.rows.map(rowView)
                        : none(`none-${g.category}`)}
                  </Fragment>
                ))}
              </tbody>
            </table>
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
      {error && <div className="onboard-warn">{error}</div>}
      {exported && (
        <div
          className={exported.ok ? "doc-adjust-ok" : "doc-adjust-bad"}
        >{`${exported.ok ? "✓ " : "✗ "}${exported.text}`}</div>
      )}
      <ExcludedChips
        domain="material"
        batch={batch}
        excluded={preview?.excluded ?? []}
        onRestored={() => void reload()}
      />
      <Warnings warnings={preview?.warnings ?? []} />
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
