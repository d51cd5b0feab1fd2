// Records of the account service as the page reads them. They come from
// outside, so every member is optional and readers test what they use.

export interface AccountBrand {
  name?: string;
  title?: string;
  logo_url?: string;
}

export interface AccountRecord {
  ok?: boolean;
  logged_in?: boolean;
  error?: string;
  user?: { phone_masked?: string; id?: string | number };
  brand?: AccountBrand;
}

export interface VersionInfo {
  ok?: boolean;
  min_version?: string;
  latest_version?: string;
  notes?: string;
  base_url?: string;
  downloads?: { macos?: string; windows?: string };
}

export interface Announcement {
  id: string;
  kind?: string;
  title?: string;
  content?: string;
}

export interface PolicyDoc {
  doc_type?: string;
  version?: string;
  content?: string;
}

export interface PoliciesResult {
  ok?: boolean;
  error?: string;
  version_string?: string;
  policies?: PolicyDoc[];
}

export interface SendCodeResult {
  ok?: boolean;
  error?: string;
  retry_after?: number;
}

/** The common answer of an account action: `ok`, and why not. */
export interface ServiceResult {
  ok?: boolean;
  error?: string;
  code?: string;
}

export { text } from "../app";
