// Records of the batches and the dashboard as the page reads them. They come
// from the back end's modules, so every member is optional and readers test
// what they use.

/** One element of `batches` of `list_batches`. */
export interface BatchRecord {
  name: string;
  output_dir?: string;
  cases_dir?: string;
  taizhang_path?: string;
  profile?: string;
  /** Number of open confirmation items. */
  pending?: number;
  /** Present when the batch's configuration cannot be read. */
  error?: string;
  [key: string]: unknown;
}

export interface BatchListResult {
  ok?: boolean;
  batches?: BatchRecord[];
  error?: string;
}

/** One row of the dashboard's `cases`: one processed case. */
export interface CaseRow {
  name?: string;
  party_id?: string;
  has_index?: boolean;
  has_docx?: boolean;
  has_evidence?: boolean;
  has_checks?: boolean;
  has_jurisdiction?: boolean;
  court_filing?: unknown;
  [key: string]: unknown;
}

export type TableRow = Record<string, unknown>;

/** The result of `inspect_dashboard`. */
export interface Dashboard {
  cases?: CaseRow[];
  tables?: { basic?: TableRow[]; element?: TableRow[]; case?: TableRow[] };
  config?: { cases_dir?: string; [key: string]: unknown };
  [key: string]: unknown;
}

/** The counts of a run, as the run record keeps them. */
export interface RunTotals {
  total?: number;
  ok?: number;
  failed?: number;
  pending?: number;
  [key: string]: unknown;
}

export interface RunErrorGroup {
  step?: string;
  error?: string;
  count?: number;
  folders_sample?: string[];
}

/** The last pipeline run of a batch (`pipeline_run_record`). */
export interface RunRecord {
  started_at?: string;
  status?: string;
  mode?: string;
  totals?: RunTotals;
  /** Case folder → its state in the run ("failed" for a failed case). */
  cases?: Record<string, unknown>;
  error_groups?: RunErrorGroup[];
  [key: string]: unknown;
}

/** A filing the case list hands to the filing panel of its batch. */
export interface FilingRequest {
  batch: string;
  partyId: string;
  submitOverride?: boolean;
  seq: number;
}
