import { isRecord } from "../app";
import { readItem, writeItem } from "../app/storage";
import type { Announcement } from "./types";

export const announcementDismissedKey = "announcement_dismissed_ids";

/** The stored dismissed ids; anything unreadable counts as none dismissed. */
export function readDismissedAnnouncements(): string[] {
  const raw = readItem(announcementDismissedKey);
  if (!raw) return [];
  try {
    const list: unknown = JSON.parse(raw);
    return Array.isArray(list) ? list.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

/** Adds the id (once) and stores the list; a storage failure still dismisses for this run. */
export function dismissAnnouncement(dismissed: string[], id: string): string[] {
  const next = dismissed.includes(id) ? dismissed : [...dismissed, id];
  writeItem(announcementDismissedKey, JSON.stringify(next));
  return next;
}

export function currentAnnouncement(list: Announcement[], dismissed: string[]): Announcement | null {
  return list.find((a) => !dismissed.includes(a.id)) ?? null;
}

/** The announcement list of a service answer, or null when the answer does
 *  not carry one. Entries that are not records are dropped: they could not
 *  be shown. */
export function announcementsOf(result: unknown): Announcement[] | null {
  if (!isRecord(result) || result.ok !== true || !Array.isArray(result.announcements)) return null;
  return result.announcements.filter((a): a is Announcement => isRecord(a));
}
