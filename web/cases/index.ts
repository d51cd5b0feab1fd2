// The cases feature's public face: the case list of the sidebar and the case
// workspace of a case tab.
import "./cases.css";

export { CaseList, type CaseListProps } from "./CaseList";
export { CaseWorkspace } from "./CaseWorkspace";
export { CASE_VIEW_ORDER, VIEW_LABELS, type CaseStep, type CaseViewKey } from "./caseSteps";
export { applyListOps, type ListOp, type ListView } from "./listOps";
export { ChecksPanel } from "./ChecksPanel";
export { JurisdictionFlag, JurisdictionPanel, type JurisdictionPanelProps } from "./JurisdictionPanel";
export { StorylineDialog, type StorylineDialogProps } from "./StorylineDialog";
export { PartiesEditor, type PartiesEditorProps } from "./PartiesEditor";
export { joinList } from "./partiesSchema";
export type { ChecksResult, JurisdictionResult, PartiesRecord } from "./types";
