// Readers shared by the case views for what the processing side answers or
// writes: they test what they read instead of trusting a declared type.
import { isRecord, text } from "../app";

/** An answer of the processing side that says it did not do the work (`ok`
 *  false): its error, or the fallback when it names none; null otherwise. */
export function refusal(answer: unknown, fallback: string): string | null {
  if (!isRecord(answer) || answer.ok !== false) return null;
  return text(answer.error) || fallback;
}

/** The objects of a list member, each kept only when it is an object. */
export function objectList<T extends object>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}
