import type { AccountRecord, Announcement, VersionInfo } from "../account";

/** What `App` hands the application view behind the start-up gate. */
export interface MainViewProps {
  appVersion: string;
  versionInfo: VersionInfo | null;
  downloadUrl: string;
  showBanner: boolean;
  onDismissBanner: () => void;
  announcement: Announcement | null;
  onDismissAnnouncement: (id: string) => void;
  account: AccountRecord | null;
  onLoggedOut: () => void;
  onRefreshAccount: () => void;
}
