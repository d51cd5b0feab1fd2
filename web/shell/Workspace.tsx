import type { AccountSession } from "../account";
import { AnswersProvider } from "../app";
import { BatchProvider } from "../app/batch/BatchProvider";
import { ConsoleProvider } from "../app/console/ConsoleProvider";
import { TabProvider } from "../app/tabs/TabProvider";
import { MainLayout } from "./layout/MainLayout";

/** Everything behind the start-up gate: the shared providers around the
 *  main layout. Its own chunk of the page, loaded once the user is in, so
 *  the login card never waits for it. */
export function Workspace({ session }: { session: AccountSession }) {
  return (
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
  );
}
