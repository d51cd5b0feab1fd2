import { Suspense, lazy } from "react";
import { useAccountSession } from "../account";
import { StartupGate } from "./StartupGate";

const Workspace = lazy(() => import("./Workspace").then((m) => ({ default: m.Workspace })));

/** The page's root: the start-up gate around the shared providers and
 *  the main layout. It keeps no state of its own; the account feature's
 *  session hook holds the login. The providers exist only behind the gate,
 *  so a logout or the end of a session drops all of their state.
 *  `firstStatus`: the entry's login check, which the session takes for its
 *  first instead of asking again. */
export function App({ firstStatus }: { firstStatus?: Promise<unknown> }) {
  const session = useAccountSession(firstStatus);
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
      {/* Nothing while its code loads: an empty page, and then the whole frame at once. */}
      <Suspense fallback={null}>
        <Workspace session={session} />
      </Suspense>
    </StartupGate>
  );
}
