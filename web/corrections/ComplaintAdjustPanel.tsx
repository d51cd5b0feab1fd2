import { answerKey, failureText, useKeyedState } from "../app";
import { exportOutputFile } from "../app/api";
import { saveDialog } from "../app/bridge";
import { AdjustChat } from "./AdjustChat";
import { DocumentFrame, type FrameTexts } from "./DocumentFrame";
import { describeComplaintOp } from "./documentRules";
import { complaintPreviewOf, failedComplaint } from "./documentPreviews";
import { useDocumentPreview } from "./useDocumentPreview";

export interface DocumentPanelProps {
  batch: string | null;
  partyId: string | null;
  running: string | null;
  onRegenerate: () => void;
}

const HINT =
  "用自然语言描述调整，例如：把「未还代偿款项」改成「代偿款项」 / 民族提取错了，应该是壮族 / 本金改成 15000.00 / 删掉含「调解」的段落";
const FRAME: FrameTexts = {
  name: "起诉状",
  globalText:
    "未选择批次（全局配置模式）：起诉状预览在批次案件内展示，此处维护全局调整规则--所有批次生效，批次规则优先",
  globalHint: "全局模式：用自然语言描述要固化的调整，例如：纠正贷款利率 = 8.5（对所有批次生效，批次规则优先）",
  globalNote: "已存为全局规则。所有批次生效（批次规则优先）；重新生成起诉状时注入。",
};

type Status = { ok: boolean; text: string } | null;

/** The view 起诉状: the complaint's text with the rules simulated, save-as,
 *  regeneration and the correction chat. */
export function ComplaintAdjustPanel(props: DocumentPanelProps) {
  return (
    <DocumentFrame
      domain="complaint"
      batch={props.batch}
      partyId={props.partyId}
      texts={FRAME}
      describeOp={describeComplaintOp}
    >
      {(batch, partyId) => <CaseComplaint {...props} batch={batch} partyId={partyId} />}
    </DocumentFrame>
  );
}

function CaseComplaint({
  batch,
  partyId,
  running,
  onRegenerate,
}: DocumentPanelProps & { batch: string; partyId: string }) {
  const { preview, loading, reload } = useDocumentPreview(
    "complaint",
    batch,
    partyId,
    complaintPreviewOf,
    failedComplaint,
  );
  const [saved, setSaved] = useKeyedState<Status>(answerKey("complaint-saved", batch, partyId), null);

  const saveAs = async () => {
    const path = preview?.path;
    if (!path) return;
    const dst = await saveDialog({
      defaultPath: path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1),
    });
    if (!dst) return;
    setSaved(null);
    try {
      await exportOutputFile(batch, path, dst);
      setSaved({ ok: true, text: `已另存为：${dst}` });
    } catch (e) {
      setSaved({ ok: false, text: failureText(e) });
    }
  };

  return (
    <div className="doc-adjust" data-testid="complaint-adjust">
      <div className="doc-adjust-toolbar">
        <span>
          案件：<code>{partyId}</code>
        </span>
        <span className="doc-adjust-hint">规则在重新生成起诉状时注入，重跑不丢</span>
        <span className="doc-adjust-buttons">
          <button type="button" className="btn" disabled={loading} onClick={() => void reload()}>
            刷新预览
          </button>
          <button type="button" className="btn btn-primary" disabled={running !== null} onClick={onRegenerate}>
            {running === "complaint" ? "生成中…" : "重新生成起诉状"}
          </button>
        </span>
      </div>
      {!loading && preview && preview.needRegen.length > 0 && (
        <div className="onboard-warn">
          {`以下 ${preview.needRegen.length} 条规则需重新生成起诉状后生效：${preview.needRegen.map(describeComplaintOp).join("；")}`}
        </div>
      )}
      <div className="doc-adjust-preview" data-testid="complaint-preview" aria-busy={loading}>
        {loading ? (
          "加载中…"
        ) : !preview || !preview.text ? (
          "无起诉状（先运行起诉状生成）"
        ) : (
          <>
            {preview.path && (
              <div className="doc-adjust-file">
                文件：<code>{preview.path}</code>
                <button
                  type="button"
                  className="btn btn-xs"
                  title="另存起诉状 docx 到任意位置"
                  onClick={() => void saveAs()}
                >
                  另存为…
                </button>
                {preview.matched.length > 0 && (
                  <span className="badge badge-adjusted">{`替换文案已模拟 ${preview.matched.length} 条`}</span>
                )}
              </div>
            )}
            <div className="doc-adjust-text">{preview.text}</div>
          </>
        )}
      </div>
      {!loading && preview && preview.warnings.length > 0 && (
        <div className="onboard-warn">
          {preview.warnings.map((w, i) => (
            <div key={i}>{w}</div>
          ))}
        </div>
      )}
      {saved && (
        <div className={saved.ok ? "doc-adjust-ok" : "doc-adjust-bad"}>{`${saved.ok ? "✓ " : "✗ "}${saved.text}`}</div>
      )}
      <AdjustChat
        domain="complaint"
        batch={batch}
        partyId={partyId}
        emptyHint={HINT}
        describeOp={describeComplaintOp}
        applyNote={(r) => `已保存 ${r.applied} 项规则（共 ${r.total_rules} 条）。点「重新生成起诉状」后生效。`}
        onRulesChanged={() => void reload()}
      />
    </div>
  );
}
