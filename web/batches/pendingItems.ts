// Pending confirmation items as the module lists them.
import { failureText, isRecord, refusalOf, type ConfirmItem } from "../app";
import { batchPendingItems } from "../app/api";

export interface PendingItem extends ConfirmItem {
  id: string;
}

/** The items of a `batch_pending_items` answer; none when it has no list. */
export function pendingItemsOf(result: unknown): PendingItem[] {
  const list = isRecord(result) ? result.items : null;
  if (!Array.isArray(list)) return [];
  return list.filter((item): item is PendingItem => isRecord(item) && typeof item.id === "string");
}

/** A batch's open items, or why they could not be read (a failed call or a refusal). */
export type PendingRead = { items: PendingItem[]; error: null } | { items: null; error: string };

export async function readPendingItems(batch: string): Promise<PendingRead> {
  try {
    const answer = await batchPendingItems(batch);
    const refused = refusalOf(answer, "读取待确认项失败");
    return refused === null ? { items: pendingItemsOf(answer), error: null } : { items: null, error: refused };
  } catch (e) {
    return { items: null, error: failureText(e) };
  }
}
