import { useAccountSession } from "../account";
import { StartupGate } from "./StartupGate";
import { WelcomeView } from "./WelcomeView";

/** The page's root: the start-up gate around the application. It keeps no
 *  state of its own; the account feature's session hook holds the login. */
export function App() {
  const session = useAccountSession();
  return (
    <StartupGate
      mustUpgrade={session.mustUpgrade}
      appVersion={session.appVersion}
      versionInfo={session.versionInfo}
      downloadUrl={session.downloadUrl}
      root={session.root}
      authChecked={session.authChecked}
      loggedIn={session.loggedIn}
      loginNotice={session.loginNotice}
      onLoggedIn={session.onLoggedIn}
    >
      <WelcomeView
        appVersion={session.appVersion}
        versionInfo={session.versionInfo}
        downloadUrl={session.downloadUrl}
        showBanner={session.showBanner}
        onDismissBanner={session.onDismissBanner}
        announcement={session.announcement}
        onDismissAnnouncement={session.onDismissAnnouncement}
        account={session.account}
        onLoggedOut={session.onLoggedOut}
        onRefreshAccount={session.onRefreshAccount}
      />
    </StartupGate>
  );
}
