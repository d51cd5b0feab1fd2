/** One mark of `checks.json` that carries a status ("ok", "warn", "fail"). */
export interface CheckItem {
  check?: string;
  status?: string;
  detail?: string;
}

export interface CheckGroup {
  name?: string;
  status?: string;
  present?: unknown;
  missing_required?: unknown;
  missing_optional?: unknown;
}

/** `checks.json` of a case; every member may be absent (that check did not run). */
export interface ChecksResult {
  seal?: { status?: string; details?: unknown };
  rate?: { ok?: boolean; paras?: unknown };
  litigation?: {
    is_litigation?: boolean;
    status?: string;
    reason?: string;
    completeness?: { groups?: unknown };
    correctness?: { items?: unknown };
  };
  precheck?: { status?: string; items?: unknown };
  checked_at?: string;
  [key: string]: unknown;
}

export interface JurisdictionSelection {
  basis?: string;
  court?: string;
  province?: string;
  court_name?: string;
  source?: string;
  flags?: unknown;
  fallback?: boolean;
  fallback_reason?: string;
  reasoning?: string;
  warnings?: unknown;
}

export interface JurisdictionClause {
  primary?: boolean;
  contract_name?: string;
  article?: string;
  clause_type?: string;
  clause?: string;
}

export interface JurisdictionConnection {
  key?: string;
  label?: string;
  applicable?: boolean;
  court?: string;
  conclusion?: string;
  source_file?: string;
  source_excerpt?: string;
  clauses?: unknown;
}

/** `jurisdiction.json` of a case; older results lack `selection` or `connections`. */
export interface JurisdictionResult {
  selection?: JurisdictionSelection;
  connections?: unknown;
  analysis?: string;
  strategy?: string;
  [key: string]: unknown;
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
