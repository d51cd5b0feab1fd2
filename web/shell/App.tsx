import { Suspense, lazy, useDeferredValue } from "react";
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
  // The code behind the gate loads when the user is first in. The gate
  // moves on in a background render, which waits for that code: meanwhile
  // the window keeps what it showed (the wait or the login card), never an
  // empty page.
  const authChecked = useDeferredValue(session.authChecked);
  const loggedIn = useDeferredValue(session.loggedIn);
  return (
    <Suspense fallback={null}>
      <StartupGate
        mustUpgrade={session.mustUpgrade}
        appVersion={session.appVersion}
        versionInfo={session.versionInfo}
        downloadUrl={session.downloadUrl}
        root={session.root}
        authChecked={authChecked}
        loggedIn={loggedIn}
        loginNotice={session.loginNotice}
        onLoggedIn={session.onLoggedIn}
      >
        <Workspace session={session} />
      </StartupGate>
    </Suspense>
  );
}
