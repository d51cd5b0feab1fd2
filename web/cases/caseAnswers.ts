// Readers shared by the case views for what the processing side answers or
// writes: they test what they read instead of trusting a declared type.
import { isRecord } from "../app";

/** The objects of a list member, each kept only when it is an object. */
export function objectList<T extends object>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}
