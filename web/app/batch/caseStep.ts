/** The six processing steps of one case, by the names the run operations
 *  send; the case view shows them in this order. */
export type CaseStep = "extract" | "ocr" | "jurisdiction" | "complaint" | "evidence_dir" | "checks";
