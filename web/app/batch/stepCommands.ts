import { runChecks, runComplaint, runEvidenceDir, runExtract, runJurisdiction, runOcr } from "../api";
import type { CaseStep } from "./caseStep";

/** Runs one processing step of one case with the batch's name (null: none
 *  given). */
export function runStepCommand(
  step: CaseStep,
  folder: string,
  partyId: string,
  batch: string | null,
): Promise<unknown> {
  switch (step) {
    case "extract":
      return runExtract(folder, batch);
    case "ocr":
      return runOcr(folder, partyId, batch);
    case "complaint":
      return runComplaint(partyId, batch);
    case "evidence_dir":
      return runEvidenceDir(partyId, batch);
    case "checks":
      return runChecks(partyId, batch);
    case "jurisdiction":
      return runJurisdiction(partyId, batch);
  }
}
