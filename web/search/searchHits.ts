// Hits of the search across batches as the page reads them.
import { count, isRecord, text } from "../app";

export interface SearchHit {
  batch: string;
  party_id: string;
  name: string;
  folder: string;
  matched_field: string;
}

export interface SearchAnswer {
  hits: SearchHit[];
  total: number;
}

/** The delay after the last keystroke before the box searches. */
export const SEARCH_DELAY_MS = 200;
export const SEARCH_LIMIT = 50;

/** The hits and the total of a `search_all_cases` answer; none for anything else. */
export function searchAnswerOf(result: unknown): SearchAnswer {
  if (!isRecord(result) || !Array.isArray(result.hits)) return { hits: [], total: 0 };
  const hits = result.hits.filter(isRecord).map((h) => ({
    batch: text(h.batch),
    party_id: text(h.party_id),
    name: text(h.name),
    folder: text(h.folder),
    matched_field: text(h.matched_field),
  }));
  return { hits, total: count(result.total) };
}

/** A hit's name: the debtor's, else its folder. */
export function hitName(hit: SearchHit): string {
  return hit.name || hit.folder;
}

/** A hit's third part: the case identifier when the name matched, else the folder. */
export function hitDetail(hit: SearchHit): string {
  return hit.matched_field === "name" ? hit.party_id : hit.folder;
}

/** Whether a key press is the search shortcut (⌘K or Ctrl+K, Shift or not). */
export function isSearchShortcut(e: { key: string; metaKey: boolean; ctrlKey: boolean }): boolean {
  return (e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k";
}
