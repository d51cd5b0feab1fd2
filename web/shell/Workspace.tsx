import { useEffect } from "react";
import type { AccountSession } from "../account";
import { AnswersProvider } from "../app";
import { BatchProvider } from "../app/batch/BatchProvider";
import { ConsoleProvider } from "../app/console/ConsoleProvider";
import { TabProvider } from "../app/tabs/TabProvider";
import { controlFont, fontVariants, warmFonts } from "../app/fontWarmup";
import { MainLayout } from "./layout/MainLayout";

/** The fonts are looked up after the first draw of the workspace and the
 *  reads it starts, a few milliseconds' worth a task: done in a fraction of
 *  a second, and never in the way of a click. */
const FONT_WARMUP = { delayMs: 0, budgetMs: 8, everyMs: 0 };

/** Everything behind the start-up gate: the shared providers around the
 *  main layout. Its own chunk of the page, loaded once the user is in, so
 *  the login card never waits for it. */
export function Workspace({ session }: { session: AccountSession }) {
  // The fonts of the views still to be opened are looked up while the page is idle.
  useEffect(
    () => warmFonts(document, () => fontVariants(Array.from(document.styleSheets), controlFont(document)), FONT_WARMUP),
    [],
  );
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
