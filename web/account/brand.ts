// The brand record of the brand commands, as the brand section reads it.
import { isRecord, text } from "../app";

export interface BrandRecord {
  product_name: string;
  app_title: string;
  logo_url: string;
}

export const BRAND_TEXT_LIMIT = 64;

/** The brand of an answer; empty members for what it lacks. */
export function brandOf(result: unknown): BrandRecord {
  const r = isRecord(result) ? result : {};
  return { product_name: text(r.product_name), app_title: text(r.app_title), logo_url: text(r.logo_url) };
}

/** The text to show for a brand action the module refused, or null when it was stored. */
export function brandRefusal(result: unknown, fallback: string): string | null {
  if (isRecord(result) && result.ok === true) return null;
  return (isRecord(result) && text(result.error)) || fallback;
}
