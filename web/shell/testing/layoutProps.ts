import type { MainLayoutProps } from "../layout/mainLayoutProps";

/** Props for a main layout under test: no banner, no announcement, no
 *  account, handlers that do nothing; `over` replaces any of them. */
export function layoutProps(over: Partial<MainLayoutProps> = {}): MainLayoutProps {
  return {
    appVersion: "0.3.1",
    versionInfo: null,
    downloadUrl: "",
    showBanner: false,
    onDismissBanner: () => {},
    announcement: null,
    onDismissAnnouncement: () => {},
    account: null,
    onLoggedOut: () => {},
    onRefreshAccount: () => {},
    ...over,
  };
}
