// Records of the correction commands as the page reads them. They come from
// the correction modules, so members beyond those the views read are theirs.

/** A proposed or stored change (`AdjustOperation`). */
export interface AdjustOperation {
  type?: string;
  target?: unknown;
  value?: unknown;
  party_id?: string;
  column?: string;
  old?: unknown;
  [key: string]: unknown;
}

/** A stored rule: the keys of its operation plus `id` and `source`. */
export interface AdjustRule extends AdjustOperation {
  id: string;
  source?: string;
}

export interface AdjustChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  timestamp: number;
  operations?: AdjustOperation[];
  warnings?: string[];
}

export interface ChatAdjustResult {
  reply: string;
  operations: AdjustOperation[];
  warnings: string[];
  preview: unknown;
}

export interface SplitBatchReport {
  executed: unknown[];
  skipped: unknown[];
  errors: { party_id: string; err: string }[];
}

export interface ApplyAdjustResult {
  applied: number;
  total_rules: number;
  warnings: string[];
  split_batch_report: SplitBatchReport | null;
  [key: string]: unknown;
}

export interface ImportRulesResult {
  imported: number;
  total_rules: number;
  warnings: string[];
}

/** An apply button of split operations besides the main one. */
export interface ApplyMode {
  label: string;
  scope: string;
}

/** What one chat is about: the domain, the batch (or "全局"), the case. */
export interface AdjustSubject {
  domain: string;
  batch: string;
  partyId: string | null;
}
