// Pending confirmation items as the module lists them.
import { isRecord, type ConfirmItem } from "../app";

export interface PendingItem extends ConfirmItem {
  id: string;
}

/** The items of a `batch_pending_items` answer; none when it has no list. */
export function pendingItemsOf(result: unknown): PendingItem[] {
  const list = isRecord(result) ? result.items : null;
  if (!Array.isArray(list)) return [];
  return list.filter((item): item is PendingItem => isRecord(item) && typeof item.id === "string");
}
