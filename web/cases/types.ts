/** What the alias commands answer: the batch's whole map, case folder → label. */
export interface AliasesResult {
  ok?: boolean;
  aliases?: Record<string, unknown>;
  error?: string;
}
