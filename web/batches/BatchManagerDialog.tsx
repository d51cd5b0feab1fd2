import { useState } from "react";
import { failureText, ModalFrame, refusalOf, text, type BatchRecord } from "../app";
import { deleteBatch } from "../app/api";
import { BatchFormDialog } from "./BatchFormDialog";
import { deleteSummary } from "./deleteSummary";

export interface BatchManagerDialogProps {
  visible: boolean;
  batches: BatchRecord[];
  current: string | null;
  onClose: () => void;
  /** Reloads the batch list; awaited after an edit and a delete. */
  onChanged: () => Promise<void>;
  onSelect: (name: string | null) => void;
  onDeleted: (name: string) => void;
}

/** Every batch with its paths, to edit or delete. */
export function BatchManagerDialog(props: BatchManagerDialogProps) {
  const { visible, batches, current, onClose, onChanged, onSelect, onDeleted } = props;
  const [editing, setEditing] = useState<BatchRecord | null>(null);
  const [confirming, setConfirming] = useState<BatchRecord | null>(null);
  const [withRules, setWithRules] = useState(false);
  const [withOutput, setWithOutput] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");

  // The edit form and a half-made confirmation go with the manager; its message stays.
  if (!visible && (editing || confirming)) {
    setEditing(null);
    setConfirming(null);
  }
  if (!visible) return null;

  function askDelete(record: BatchRecord) {
    setMessage("");
    setWithRules(false);
    setWithOutput(false);
    setConfirming(record);
  }

  async function confirmDelete(record: BatchRecord) {
    setBusy(true);
    setMessage("");
    try {
      const result = await deleteBatch(record.name, withRules, withOutput);
      const refused = refusalOf(result, "删除失败");
      if (refused) {
        setMessage(refused);
        return;
      }
      let summary = deleteSummary(result, record.name);
      try {
        await onChanged();
      } catch (e) {
        summary += "（批次列表刷新失败：" + failureText(e) + "）";
      }
      if (record.name === current) onSelect(null);
      onDeleted(record.name);
      setConfirming(null);
      setMessage(summary);
    } catch (e) {
      setMessage(failureText(e));
    } finally {
      setBusy(false);
    }
  }

  async function saved(record: BatchRecord, name: string) {
    try {
      await onChanged();
    } catch (e) {
      setMessage(failureText(e));
    }
    if (record.name === current) onSelect(name);
    // Tabs under the old name would name a batch that no longer exists.
    if (name !== record.name) onDeleted(record.name);
    setEditing(null);
  }

  return (
    <>
      <ModalFrame title="批次管理" onClose={onClose} closeDisabled={busy} testId="batch-manager">
        {batches.length === 0 ? (
          <div className="batch-mgmt-empty">暂无批次</div>
        ) : (
          <div className="batch-mgmt-list">
            {batches.map((record) => (
              <ManagerRow
                key={record.name}
                record={record}
                current={record.name === current}
                busy={busy}
                onEdit={() => setEditing(record)}
                onDelete={() => askDelete(record)}
              />
            ))}
          </div>
        )}
        {confirming ? (
          <div className="batch-mgmt-confirm" role="group" aria-label="确认删除">
            <div className="batch-mgmt-confirm-title">{"确认删除批次「" + confirming.name + "」？"}</div>
            <label className="batch-mgmt-check">
              <input type="checkbox" checked={withRules} onChange={(e) => setWithRules(e.target.checked)} />
              同时删除调整规则与审计文件（不可恢复）
            </label>
            <label className="batch-mgmt-check">
              <input type="checkbox" checked={withOutput} onChange={(e) => setWithOutput(e.target.checked)} />
              {"同时删除输出目录 " + text(confirming.output_dir) + "（不可恢复）"}
            </label>
            <div className="onboard-actions">
              <button
                type="button"
                className="onboard-danger"
                disabled={busy}
                onClick={() => void confirmDelete(confirming)}
              >
                {busy ? "删除中…" : "确认删除"}
              </button>
              <button type="button" className="onboard-cancel" disabled={busy} onClick={() => setConfirming(null)}>
                取消
              </button>
            </div>
          </div>
        ) : (
          message && (
            <div className="batch-mgmt-msg" role="status">
              {message}
            </div>
          )
        )}
      </ModalFrame>
      {editing && (
        <BatchFormDialog
          visible
          initial={editing}
          onClose={() => setEditing(null)}
          onCreated={() => {}}
          onSaved={(name) => void saved(editing, name)}
        />
      )}
    </>
  );
}

interface RowProps {
  record: BatchRecord;
  current: boolean;
  busy: boolean;
  onEdit: () => void;
  onDelete: () => void;
}

function ManagerRow({ record, current, busy, onEdit, onDelete }: RowProps) {
  const ledger = text(record.taizhang_path);
  const output = text(record.output_dir);
  const profile = text(record.profile);
  return (
    <div className={"batch-mgmt-row" + (current ? " current" : "")} data-batch={record.name}>
      <div className="batch-mgmt-main">
        <div className="batch-mgmt-name">
          <span className="batch-mgmt-title">{record.name}</span>
          {current && <span className="batch-mgmt-tag current">当前</span>}
          {profile && <span className="batch-mgmt-tag">{profile}</span>}
        </div>
        <div className="batch-mgmt-path" title={[ledger, text(record.cases_dir), output].join("\n")}>
          {"台账 " + ledger + " · 输出 " + output}
        </div>
      </div>
      <div className="batch-mgmt-actions">
        <button type="button" className="btn btn-xs" disabled={busy} onClick={onEdit}>
          编辑
        </button>
        <button type="button" className="btn btn-xs batch-mgmt-delete" disabled={busy} onClick={onDelete}>
          删除
        </button>
      </div>
    </div>
  );
}
