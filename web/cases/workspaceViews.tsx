import type { ReactNode } from "react";
import type { CaseRow, TabEntry } from "../app";
import { CaseComplaintView, CaseEvidenceView, CaseMaterialsView, CaseTablesView } from "../corrections";
import { CaseChecksView, CaseJurisdictionView } from "./CaseResultViews";
import { PartiesEditor } from "./PartiesEditor";
import type { CaseViewKey } from "./caseSteps";
import { StorylineDialog, type StorylineDialogProps } from "./StorylineDialog";

/** What the workspace hands each of its views. */
export interface CaseViewProps {
  /** The case tab (its `key`, `batchName`, `folder`, `activeView`). */
  entry: TabEntry;
  batch: string | null;
  folder: string | null;
  /** The case identifier; null while the case has none (not extracted, or no dashboard row). */
  partyId: string | null;
  /** The case's dashboard row, when there is one. */
  caseRow: CaseRow | undefined;
  /** The batch output folder, for the readers of case files. */
  output: string;
}

/** The views of the case workspace besides the pipeline, one line each. A
 *  view that has no line here shows its title. A view that holds results of
 *  a case reloads them when `useStepRunCount(partyId)` changes. */
export const CASE_VIEWS: Partial<Record<Exclude<CaseViewKey, "pipeline">, (p: CaseViewProps) => ReactNode>> = {
  basic: (p) => <CaseTablesView batch={p.batch} partyId={p.partyId} editor={(e) => <PartiesEditor {...e} />} />,
  files: (p) => <CaseMaterialsView batch={p.batch} folder={p.folder} partyId={p.partyId} />,
  jurisdiction: (p) => <CaseJurisdictionView batch={p.batch} partyId={p.partyId} output={p.output} />,
  complaint: (p) => <CaseComplaintView batch={p.batch} folder={p.folder} partyId={p.partyId} />,
  evidence: (p) => <CaseEvidenceView batch={p.batch} folder={p.folder} partyId={p.partyId} />,
  checks: (p) => <CaseChecksView batch={p.batch} partyId={p.partyId} output={p.output} />,
};

/** What the workspace hands a dialog it opens: always for a case that has its identifier. */
type CaseDialogProps = Omit<StorylineDialogProps, "open" | "partyId"> & { partyId: string };

/** Dialogs the workspace opens; the "故事线" button is shown once the storyline dialog is here. */
export const CASE_DIALOGS: { storyline?: (p: CaseDialogProps) => ReactNode } = {
  storyline: (p) => <StorylineDialog open partyId={p.partyId} batch={p.batch} output={p.output} onClose={p.onClose} />,
};
