// The organise feature's public face: the organiser chat of a batch (with the
// case list's button that opens it) and the shared-files dialog.
import "./organise.css";

export { BatchOrganiseChat, type BatchOrganiseChatProps } from "./BatchOrganiseChat";
export { OrganiseButton, type OrganiseButtonProps } from "./OrganiseButton";
export { SharedFilesDialog, type SharedFilesDialogProps } from "./SharedFilesDialog";
export type { OrganiseOp } from "./fileOps";
