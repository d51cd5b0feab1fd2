// The batches feature's public face: the overview, the batch view and the
// batch bar live here.
import "./batches.css";

export { BatchBar, type BatchBarProps } from "./BatchBar";
export { BatchFormDialog, type BatchFormDialogProps } from "./BatchFormDialog";
export { BatchManagerDialog, type BatchManagerDialogProps } from "./BatchManagerDialog";
export { PendingItemsDialog, type PendingItemsDialogProps } from "./PendingItemsDialog";
export { BatchView } from "./BatchView";
export { OverviewDashboard } from "./OverviewDashboard";
export type { ProgressStats, StepKey } from "./types";
export { ExportDialog, type ExportDialogProps } from "./ExportDialog";
