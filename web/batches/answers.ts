// Reading the module's answers: a refusal is a normal answer with `ok` false.
import { isRecord, text } from "../app";

/** The text to show for an answer the module refused (`ok` false), else null. */
export function refusalOf(result: unknown, fallback: string): string | null {
  if (!isRecord(result) || result.ok !== false) return null;
  return text(result.error) || fallback;
}

/** The text to show for an answer that does not say `ok` true, else null. */
export function unconfirmedOf(result: unknown, fallback: string): string | null {
  if (isRecord(result) && result.ok === true) return null;
  return (isRecord(result) && text(result.error)) || fallback;
}
