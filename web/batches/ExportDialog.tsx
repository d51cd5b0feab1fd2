import { useState } from "react";
import { failureText, ModalFrame } from "../app";
import { exportBatchPackage, exportTables } from "../app/api";
import "./exportDialog.css";
import { packageStatus, tablesStatus, type ExportStatus } from "./exportRules";
import { pickOpenPath, pickSavePath } from "./pickPath";

export interface ExportDialogProps {
  visible: boolean;
  batch: string | null;
  onClose: () => void;
}

/** Takes a batch's products out of its output folder: the whole batch as one
 *  zip, or the three tables into a folder. The host keeps the dialog mounted,
 *  so a reopened dialog shows its last status line and check box. */
export function ExportDialog({ visible, batch, onClose }: ExportDialogProps) {
  const [withEvidence, setWithEvidence] = useState(false);
  const [busy, setBusy] = useState(false);
  // A status line belongs to the batch it reports on.
  const [status, setStatus] = useState<(ExportStatus & { batch: string }) | null>(null);
  if (!visible || !batch) return null;

  const run = async (pick: () => Promise<string | null>, work: (path: string) => Promise<ExportStatus>) => {
    let path: string | null;
    try {
      path = await pick();
    } catch (e) {
      setStatus({ batch, ok: false, text: failureText(e) });
      return;
    }
    if (path === null) return;
    setBusy(true);
    setStatus(null);
    try {
      setStatus({ batch, ...(await work(path)) });
    } catch (e) {
      setStatus({ batch, ok: false, text: failureText(e) });
    } finally {
      setBusy(false);
    }
  };

  const exportPackage = () =>
    run(
      () => pickSavePath({ defaultPath: batch + ".zip", filters: [{ name: "ZIP", extensions: ["zip"] }] }),
      async (path) => packageStatus(await exportBatchPackage(batch, path, withEvidence)),
    );

  const exportTableFiles = () =>
    run(
      () => pickOpenPath({ directory: true, multiple: false, title: "选择三表保存目录" }),
      async (dir) => tablesStatus(await exportTables(batch, dir)),
    );

  const shown = status && status.batch === batch ? status : null;
  return (
    <ModalFrame title={`导出批次「${batch}」`} onClose={onClose} closeDisabled={busy} testId="export-dialog">
      <section className="export-section">
        <div className="export-title">整批次打包（zip）</div>
        <div className="export-desc">三表 + 起诉状 + 证据目录 + 管辖报告；勾选后包含各案件的案件材料</div>
        <label className="export-check">
          <input
            type="checkbox"
            checked={withEvidence}
            disabled={busy}
            onChange={(e) => setWithEvidence(e.target.checked)}
          />
          包含案件材料（files/ 目录，体积可能很大）
        </label>
        <div>
          <button type="button" className="onboard-primary" disabled={busy} onClick={() => void exportPackage()}>
            {busy ? "导出中…" : "打包另存为…"}
          </button>
        </div>
      </section>
      <section className="export-section">
        <div className="export-title">三表 Excel 另存为</div>
        <div className="export-desc">基本信息 / 要素信息 / 诉讼案件 + 管辖报告，复制到所选目录</div>
        <div>
          <button type="button" className="onboard-cancel" disabled={busy} onClick={() => void exportTableFiles()}>
            {busy ? "导出中…" : "选择目录并导出…"}
          </button>
        </div>
      </section>
      {shown && (
        <div className={shown.ok ? "export-status-ok" : "export-status-err"} role="status">
          {(shown.ok ? "✓ " : "✗ ") + shown.text}
        </div>
      )}
    </ModalFrame>
  );
}
