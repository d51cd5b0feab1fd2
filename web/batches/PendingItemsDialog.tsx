import { useState } from "react";
import { ModalFrame, text } from "../app";
import { batchConfirmItem } from "../app/api";
import { optionLabels, optionText, questionOf, type PendingItem } from "./pendingItems";

export interface PendingItemsDialogProps {
  visible: boolean;
  batch: string;
  items: PendingItem[];
  onClose: () => void;
  /** Awaited after each confirmed answer (the host reloads the list and the items). */
  onChanged?: () => Promise<void>;
}

/** The open questions of a batch, each answered once with one of its options.
 *  It stays mounted while hidden, so the answers given stay marked. */
export function PendingItemsDialog({ visible, batch, items, onClose, onChanged }: PendingItemsDialogProps) {
  const [busyId, setBusyId] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [error, setError] = useState("");

  if (!visible) return null;

  async function confirm(item: PendingItem, label: string) {
    setBusyId(item.id);
    setError("");
    try {
      const result = await batchConfirmItem(batch, item.id, label);
      const r = result as { ok?: unknown; error?: unknown } | null;
      if (r?.ok === true) {
        setChosen((c) => ({ ...c, [item.id]: label }));
        await onChanged?.();
      } else {
        setError(text(r?.error) || "确认失败");
      }
    } catch (e) {
      setError(String(e));
    } finally {
      setBusyId(null);
    }
  }

  const busy = busyId !== null;
  return (
    <ModalFrame title={"待确认项 · " + batch} onClose={onClose} closeDisabled={busy} testId="pending-items">
      {items.length === 0 && <div className="batch-mgmt-empty">无待确认项</div>}
      {items.map((item) => {
        const done = chosen[item.id];
        const why = text(item.理由);
        return (
          <div key={item.id} className="confirm-item-card" data-item={item.id}>
            <div className="confirm-item-q">{questionOf(item)}</div>
            {why && <div className="confirm-item-why">{why}</div>}
            <div className="confirm-item-opts">
              {optionLabels(item).map((label, i) => (
                <button
                  key={i + ":" + label}
                  type="button"
                  className={"confirm-item-opt" + (done === label ? " chosen" : "")}
                  disabled={busy || done !== undefined}
                  onClick={() => void confirm(item, label)}
                >
                  {optionText(label, done, busyId === item.id)}
                </button>
              ))}
            </div>
            {done !== undefined && <div className="confirm-item-done">已确认并写入批次配置；重跑流水线后生效</div>}
          </div>
        );
      })}
      {error && (
        <div className="onboard-err" role="alert">
          {error}
        </div>
      )}
    </ModalFrame>
  );
}
