// The filing feature's public face: the batch tab's filing panel, the filing
// settings dialog the main layout holds, and the filing chip and row actions
// the case list places in each row.
import "./filing.css";

export { FilingPanel, type FilingPanelProps } from "./FilingPanel";
export { FilingSettingsDialog, type FilingSettingsDialogProps } from "./FilingSettingsDialog";
export { FilingChip } from "./FilingChip";
export { FilingRowActions } from "./FilingRowActions";
export { useFilingRowControl, type FilingRowControl } from "./useFilingRowControl";
export {
  FILING_ACTIONS,
  filingBadge,
  filingOf,
  type FilingBadge,
  type FilingRecord,
  type FilingState,
} from "./filingRules";
