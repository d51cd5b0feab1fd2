// The account feature's public face: the login card, the upgrade notice,
// the banners, the account and model settings dialogs, the session state of
// the root and the keys under which dismissed notices are kept.
import "./account.css";

export { AccountDialog, type AccountDialogProps } from "./AccountDialog";
export { ModelSettingsDialog } from "./ModelSettingsDialog";
export { AnnouncementBanner } from "./AnnouncementBanner";
export { LoginDialog } from "./LoginDialog";
export { UpdateBanner } from "./UpdateBanner";
export { UpgradeNotice } from "./UpgradeNotice";
export { useAccountSession, type AccountSession } from "./useAccountSession";
export { announcementDismissedKey } from "./announcements";
export { updateDismissedKey } from "./updateRules";
export type { AccountRecord, Announcement, VersionInfo } from "./types";
