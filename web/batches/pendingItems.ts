// Pending confirmation items as the module lists them.
import { isRecord, text } from "../app";

export interface PendingOption {
  label: string;
}

export interface PendingItem {
  id: string;
  问题?: string;
  理由?: string;
  选项?: PendingOption[];
}

/** The items of a `batch_pending_items` answer; none when it has no list. */
export function pendingItemsOf(result: unknown): PendingItem[] {
  const list = isRecord(result) ? result.items : null;
  if (!Array.isArray(list)) return [];
  return list.filter((item): item is PendingItem => isRecord(item) && typeof item.id === "string");
}

/** The question shown for an item: its own, else its id. */
export function questionOf(item: PendingItem): string {
  return text(item.问题) || item.id;
}

/** The option labels of an item, in order; an item without options has none. */
export function optionLabels(item: PendingItem): string[] {
  const options = Array.isArray(item.选项) ? item.选项 : [];
  return options.filter((o) => isRecord(o)).map((o) => text(o.label));
}

/** What an option button reads: "…" while its item is being confirmed
 *  (unless it is the chosen one), its label with " ✓" once chosen. */
export function optionText(label: string, chosen: string | undefined, busy: boolean): string {
  if (chosen === label) return label + " ✓";
  return busy ? "…" : label;
}
