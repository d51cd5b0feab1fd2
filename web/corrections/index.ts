// The corrections feature's public face: the correction chat that every
// correction view shares, the case-table panel and the 案件信息 view.
import "./corrections.css";

export { AdjustChat, type AdjustChatHandle, type AdjustChatProps } from "./AdjustChat";
export { TableAdjustPanel, type TableAdjustPanelProps } from "./TableAdjustPanel";
export { CaseTablesView, type CaseTablesViewProps } from "./CaseTablesView";
export { describeTableOp, displayCellValue } from "./tableAdjust";
export { ComplaintAdjustPanel, type DocumentPanelProps } from "./ComplaintAdjustPanel";
export { EvidenceAdjustPanel } from "./EvidenceAdjustPanel";
export { MaterialAdjustPanel, type MaterialAdjustPanelProps } from "./MaterialAdjustPanel";
export { BulkNameForm, type BulkNameFormProps } from "./BulkNameForm";
export { CaseComplaintView, CaseEvidenceView, CaseMaterialsView } from "./CaseDocumentViews";
export { describeComplaintOp, describeEvidenceOp, describeMaterialOp, materialCategory } from "./documentRules";
export { BackfillDialog, type BackfillDialogProps } from "./BackfillDialog";
export type { AdjustOperation, AdjustRule, ApplyAdjustResult, ApplyMode } from "./types";
