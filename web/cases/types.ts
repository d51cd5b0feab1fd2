// The result files of a case as their readers hand them to the views
// (checksFile.ts, jurisdictionFile.ts): every member is there, of its type.
// A status stays the text the file holds ("" when it holds none), so the
// views can show a status they do not know.

/** One mark of `checks.json` that carries a status ("ok", "warn", "fail"). */
export interface CheckItem {
  check: string;
  status: string;
  detail: string;
}

export interface CheckGroup {
  name: string;
  status: string;
  present: string[];
  missing_required: string[];
  missing_optional: string[];
}

export interface SealCheck {
  status: string;
  details: string[];
}

export interface RateCheck {
  ok: boolean;
  paras: string[];
}

export interface LitigationCheck {
  /** null when the file does not say. */
  is_litigation: boolean | null;
  /** "ok" when the file gives no status. */
  status: string;
  reason: string;
  groups: CheckGroup[];
  items: CheckItem[];
}

export interface PrecheckResult {
  status: string;
  items: CheckItem[];
}

/** `checks.json` of a case; a check that did not run is null. */
export interface ChecksResult {
  seal: SealCheck | null;
  rate: RateCheck | null;
  litigation: LitigationCheck | null;
  precheck: PrecheckResult | null;
  checked_at: string;
}

export interface JurisdictionSelection {
  basis: string;
  court: string;
  province: string;
  court_name: string;
  source: string;
  flags: string[];
  fallback: boolean;
  fallback_reason: string;
  reasoning: string;
  warnings: string[];
}

export interface JurisdictionClause {
  primary: boolean;
  contract_name: string;
  article: string;
  clause_type: string;
  clause: string;
}

export interface JurisdictionConnection {
  key: string;
  label: string;
  applicable: boolean;
  court: string;
  conclusion: string;
  source_file: string;
  source_excerpt: string;
  clauses: JurisdictionClause[];
}

/** `jurisdiction.json` of a case; older results lack `selection` (null) or `connections` (empty). */
export interface JurisdictionResult {
  selection: JurisdictionSelection | null;
  connections: JurisdictionConnection[];
  analysis: string;
  strategy: string;
}

/** One party: a flat object whose unknown fields travel back unchanged. */
export type PartyEntry = Record<string, unknown>;

/** What `parties_get` answers and `parties_set` saves; other keys travel back unchanged. */
export interface PartiesRecord {
  原告?: unknown;
  被告?: unknown;
  代理人?: unknown;
  [key: string]: unknown;
}
