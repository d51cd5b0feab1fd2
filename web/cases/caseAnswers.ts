// Readers shared by the case views for what the processing side answers or
// writes: they test what they read instead of trusting a declared type.
import { isRecord } from "../app";

/** The objects of a list member, each kept only when it is an object. */
export function objectList(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter(isRecord) : [];
}
