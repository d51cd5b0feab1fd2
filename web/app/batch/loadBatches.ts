import { listBatches } from "../api";
import { isRecord, refusalOf } from "../values";
import type { BatchRecord } from "./types";

/** The records of a batch list answer that can be shown, or null when it carries no list. */
export function batchesOf(answer: unknown): BatchRecord[] | null {
  const list = isRecord(answer) ? answer.batches : undefined;
  if (!Array.isArray(list)) return null;
  return list.filter((b): b is BatchRecord => isRecord(b) && typeof b.name === "string");
}

/** Reads the batch list: its showable records, or null when the answer
 *  carries no list. An answer that says it failed rejects with its error
 *  text, as a failed call does. */
export async function loadBatches(): Promise<BatchRecord[] | null> {
  const answer = await listBatches();
  const refused = refusalOf(answer, "读取批次列表失败");
  if (refused !== null) throw refused;
  return batchesOf(answer);
}
