// The account feature's public face: the login card, the upgrade notice,
// the banners, the account and model settings dialogs and the session state
// of the root.
import "./account.css";

export { AccountDialog, type AccountDialogProps } from "./AccountDialog";
export { BrandSettings } from "./BrandSettings";
export { ModelSettingsDialog } from "./ModelSettingsDialog";
export { modelCapabilities, newModelEntry, type ModelEntry } from "./modelSettings";
export { AnnouncementBanner } from "./AnnouncementBanner";
export { LoginDialog } from "./LoginDialog";
export { UpdateBanner } from "./UpdateBanner";
export { UpgradeNotice } from "./UpgradeNotice";
export { useAccountSession, type AccountSession } from "./useAccountSession";
export { announcementDismissedKey } from "./announcements";
export { updateDismissedKey } from "./updateRules";
export { SESSION_EXPIRED_NOTICE } from "./session";
export { text } from "./types";
export type {
  AccountRecord,
  Announcement,
  AnnouncementsResult,
  PoliciesResult,
  SendCodeResult,
  ServiceResult,
  VersionInfo,
} from "./types";
