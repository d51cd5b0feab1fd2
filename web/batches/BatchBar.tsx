import { useState } from "react";
import { count, type BatchRecord } from "../app";
import { BatchFormDialog } from "./BatchFormDialog";
import { BatchManagerDialog } from "./BatchManagerDialog";
import { ExportDialog } from "./ExportDialog";
import { PendingItemsDialog } from "./PendingItemsDialog";
import { readPendingItems, type PendingItem } from "./pendingItems";

export interface BatchBarProps {
  batches: BatchRecord[];
  current: string | null;
  onSelect: (name: string | null) => void;
  /** Reloads the batch list; awaited before a new or changed batch is selected. */
  onCreated: () => Promise<void>;
  /** Opens the onboarding wizard; the "自动接入" button is shown only with it. */
  onOpenOnboard?: () => void;
  onDeleted: (name: string) => void;
}

type Dialog = "create" | "manage" | "pending" | "export";

/** The sidebar's row of batch actions: new, onboard, manage, and the export
 *  and the open questions of the current batch. Its dialogs stay mounted while hidden. */
export function BatchBar({ batches, current, onSelect, onCreated, onOpenOnboard, onDeleted }: BatchBarProps) {
  const [open, setOpen] = useState<Dialog | null>(null);
  const [items, setItems] = useState<PendingItem[]>([]);
  const [itemsError, setItemsError] = useState("");
  const close = () => setOpen(null);

  const pending = current === null ? 0 : count(batches.find((b) => b.name === current)?.pending);

  async function created(name: string) {
    await onCreated();
    onSelect(name);
    close();
  }

  async function openPending() {
    if (current === null) return;
    const read = await readPendingItems(current);
    setItems(read.items ?? []);
    setItemsError(read.error ?? "");
    setOpen("pending");
  }

  async function pendingChanged() {
    await onCreated();
    if (current === null) return;
    // When the read fails the old items stay; the answered one keeps its mark.
    const read = await readPendingItems(current);
    if (read.items) setItems(read.items);
  }

  return (
    <div className="batch-bar">
      <div className="batch-bar-row">
        <button
          type="button"
          className="batch-bar-btn batch-bar-new"
          title="人工新建批次"
          aria-label="人工新建批次"
          onClick={() => setOpen("create")}
        >
          <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
            <path d="M7 1v12M1 7h12" stroke="currentColor" strokeWidth="2" />
          </svg>
        </button>
        {onOpenOnboard && (
          <button
            type="button"
            className="batch-bar-btn"
            title="自动接入资产包（onboard agent）"
            onClick={onOpenOnboard}
          >
            自动接入
          </button>
        )}
        <button
          type="button"
          className="batch-bar-btn"
          title="批次管理（编辑 / 删除）"
          onClick={() => setOpen("manage")}
        >
          管理
        </button>
        <button
          type="button"
          className="batch-bar-btn"
          title="导出批次产物（打包 zip / 三表另存为）"
          disabled={current === null}
          onClick={() => setOpen("export")}
        >
          导出
        </button>
        {pending > 0 && (
          <button
            type="button"
            className="batch-bar-btn batch-pending-btn"
            title="待确认项：接入时 LLM 未决的业务口径（增量43）"
            onClick={() => void openPending()}
          >
            {"待确认 (" + pending + ")"}
          </button>
        )}
      </div>
      <BatchFormDialog visible={open === "create"} onClose={close} onCreated={created} />
      <BatchManagerDialog
        visible={open === "manage"}
        batches={batches}
        current={current}
        onClose={close}
        onChanged={onCreated}
        onSelect={onSelect}
        onDeleted={onDeleted}
      />
      <ExportDialog visible={open === "export" && current !== null} batch={current} onClose={close} />
      <PendingItemsDialog
        visible={open === "pending"}
        batch={current ?? ""}
        items={items}
        loadError={itemsError}
        onClose={close}
        onChanged={pendingChanged}
      />
    </div>
  );
}
