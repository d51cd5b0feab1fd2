import { useAccountSession } from "../account";
import { AnswersProvider } from "../app";
import { BatchProvider } from "../app/batch/BatchProvider";
import { ConsoleProvider } from "../app/console/ConsoleProvider";
import { MainLayout } from "./layout/MainLayout";
import { StartupGate } from "./StartupGate";
import { TabProvider } from "../app/tabs/TabProvider";

/** The page's root: the start-up gate around the shared providers and
 *  the main layout. It keeps no state of its own; the account feature's
 *  session hook holds the login. The providers exist only behind the gate,
 *  so a logout or the end of a session drops all of their state. */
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
      <AnswersProvider>
        <ConsoleProvider>
          <BatchProvider root={session.root} onSessionDead={session.onSessionDead}>
            <TabProvider>
              <MainLayout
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
            </TabProvider>
          </BatchProvider>
        </ConsoleProvider>
      </AnswersProvider>
    </StartupGate>
  );
}
