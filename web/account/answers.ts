// Readers of the account service's answers, each used by the code that asks:
// they keep what has the declared type and leave the rest undefined, so the
// views read typed records. Every member stays optional, as the service may
// leave any out.
import { isRecord } from "../app";
import type { AccountRecord, PoliciesResult, SendCodeResult, ServiceResult, VersionInfo } from "./types";

function flag(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

function textOrNone(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** `account_status`: the login and the brand; null for an answer that is no object. */
export function accountOf(value: unknown): AccountRecord | null {
  if (!isRecord(value)) return null;
  const { user, brand } = value;
  return {
    ok: flag(value.ok),
    logged_in: flag(value.logged_in),
    error: textOrNone(value.error),
    // An identifier is shown as the service wrote it, a number included.
    user: isRecord(user)
      ? {
          phone_masked: textOrNone(user.phone_masked),
          id: typeof user.id === "number" || user.id === undefined ? user.id : String(user.id),
        }
      : undefined,
    brand: isRecord(brand)
      ? { name: textOrNone(brand.name), title: textOrNone(brand.title), logo_url: textOrNone(brand.logo_url) }
      : undefined,
  };
}

/** `account_check_update`: the versions and where to get them; null for an answer that is no object. */
export function versionInfoOf(value: unknown): VersionInfo | null {
  if (!isRecord(value)) return null;
  const { downloads } = value;
  return {
    ok: flag(value.ok),
    min_version: textOrNone(value.min_version),
    latest_version: textOrNone(value.latest_version),
    notes: textOrNone(value.notes),
    base_url: textOrNone(value.base_url),
    downloads: isRecord(downloads)
      ? { macos: textOrNone(downloads.macos), windows: textOrNone(downloads.windows) }
      : undefined,
  };
}

/** The common answer of an account action; an answer that is no object confirms nothing. */
export function serviceAnswerOf(value: unknown): ServiceResult {
  if (!isRecord(value)) return {};
  return { ok: flag(value.ok), error: textOrNone(value.error), code: textOrNone(value.code) };
}

/** `account_send_code`: sent, or why not and how long to wait. */
export function sendCodeOf(value: unknown): SendCodeResult {
  if (!isRecord(value)) return {};
  const retry = value.retry_after;
  return {
    ok: flag(value.ok),
    error: textOrNone(value.error),
    retry_after: typeof retry === "number" ? retry : undefined,
  };
}

/** `account_fetch_policies`: the policy texts; list members that are no object are dropped. */
export function policiesOf(value: unknown): PoliciesResult {
  if (!isRecord(value)) return {};
  const { policies } = value;
  return {
    ok: flag(value.ok),
    error: textOrNone(value.error),
    version_string: textOrNone(value.version_string),
    policies: Array.isArray(policies)
      ? policies.filter(isRecord).map((p) => ({
          doc_type: textOrNone(p.doc_type),
          version: textOrNone(p.version),
          content: textOrNone(p.content),
        }))
      : undefined,
  };
}
