// The batches feature's public face: the overview, the batch view and the
// batch bar live here.
import "./batches.css";

export { BatchView } from "./BatchView";
export { OverviewDashboard } from "./OverviewDashboard";
export { OVERVIEW_STEPS, STEP_COLUMNS, STEP_SHORT_LABELS } from "./overviewRules";
export type { ProgressStats, StepKey } from "./types";
export { ExportDialog, type ExportDialogProps } from "./ExportDialog";
