import type { AccountRecord } from "../account";
import { text } from "../app/values";
import DEFAULT_LOGO from "./logo.png";

export { DEFAULT_LOGO };

export const DEFAULT_BRAND_NAME = "Wrenby";

/** The product name shown in the top bar: the account's brand, else ours. */
export function brandName(account: AccountRecord | null): string {
  return text(account?.brand?.name) || DEFAULT_BRAND_NAME;
}

/** The brand's logo address, or "" when the brand has none. */
export function brandLogo(account: AccountRecord | null): string {
  return text(account?.brand?.logo_url);
}

/** The window title: the account's brand title, else ours. */
export function brandTitle(account: AccountRecord | null): string {
  return text(account?.brand?.title) || DEFAULT_BRAND_NAME;
}
