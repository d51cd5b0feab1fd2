import { useState } from "react";
import { ConfirmItemCard, failureText, ModalFrame, unconfirmedOf } from "../app";
import { batchConfirmItem } from "../app/api";
import type { PendingItem } from "./pendingItems";

export interface PendingItemsDialogProps {
  visible: boolean;
  batch: string;
  items: PendingItem[];
  /** Why the items could not be read, shown when no answer has failed since. */
  loadError?: string;
  onClose: () => void;
  /** Awaited after each confirmed answer (the host reloads the list and the items). */
  onChanged?: () => Promise<void>;
}

/** The open questions of a batch, each answered once with one of its options.
 *  It stays mounted while hidden, so the answers given stay marked. */
export function PendingItemsDialog(props: PendingItemsDialogProps) {
  const { visible, batch, items, loadError, onClose, onChanged } = props;
  const [busyId, setBusyId] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const [error, setError] = useState("");

  if (!visible) return null;

  async function confirm(item: PendingItem, label: string) {
    setBusyId(item.id);
    setError("");
    try {
      const result = await batchConfirmItem(batch, item.id, label);
      const refused = unconfirmedOf(result, "确认失败");
      if (refused === null) {
        setChosen((c) => ({ ...c, [item.id]: label }));
        await onChanged?.();
      } else {
        setError(refused);
      }
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusyId(null);
    }
  }

  const busy = busyId !== null;
  return (
    <ModalFrame title={"待确认项 · " + batch} onClose={onClose} closeDisabled={busy} testId="pending-items">
      {items.length === 0 && <div className="batch-mgmt-empty">无待确认项</div>}
      {items.map((item) => (
        <ConfirmItemCard
          key={item.id}
          item={item}
          chosen={chosen[item.id]}
          busy={busyId === item.id}
          locked={busy}
          onChoose={(label) => void confirm(item, label)}
        />
      ))}
      {(error || loadError) && (
        <div className="onboard-err" role="alert">
          {error || loadError}
        </div>
      )}
    </ModalFrame>
  );
}
