import type { AccountRecord, Announcement, VersionInfo } from "../../account";

/** What the root hands the main layout behind the start-up gate. */
export interface MainLayoutProps {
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
