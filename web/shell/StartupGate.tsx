import type { ReactNode } from "react";
import { WaitingOverlay } from "../app";
import { LoginDialog, UpgradeNotice, type VersionInfo } from "../account";

export interface StartupGateProps {
  mustUpgrade: boolean;
  appVersion: string;
  versionInfo: VersionInfo | null;
  downloadUrl: string;
  root: string;
  authChecked: boolean;
  loggedIn: boolean;
  loginNotice: string;
  onLoggedIn: () => void;
  children: ReactNode;
}

/** Decides what the window shows: the upgrade notice above all, then the
 *  wait for the first login check, then the login card, then the
 *  application. The children exist only in the last case, so leaving it
 *  drops all of their state. */
export function StartupGate(props: StartupGateProps) {
  if (props.mustUpgrade && props.versionInfo) {
    return (
      <UpgradeNotice
        appVersion={props.appVersion}
        versionInfo={props.versionInfo}
        downloadUrl={props.downloadUrl}
        root={props.root}
      />
    );
  }
  if (!props.authChecked) {
    return <WaitingOverlay text="正在检查登录状态…" testId="startup-waiting" />;
  }
  if (!props.loggedIn) return <LoginDialog notice={props.loginNotice} onLoggedIn={props.onLoggedIn} />;
  return <>{props.children}</>;
}
