import { Suspense, lazy, useState, type ComponentType, type ReactNode } from "react";

/** A component whose code is loaded the first time it is drawn: the window
 *  opens without the code of views and dialogs nobody has asked for yet. */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(() => load().then((component) => ({ default: component })));
}

/** Draws `children` from the first time `shown` is true on, and keeps them
 *  drawn after: a dialog's code loads when it is first opened, and from
 *  then on it lives and keeps its state as it always did. While the code
 *  loads nothing is drawn; a dialog lies over the window, so nothing moves. */
export function WhenFirstShown({ shown, children }: { shown: boolean; children: ReactNode }) {
  const [seen, setSeen] = useState(shown);
  if (shown && !seen) setSeen(true);
  if (!shown && !seen) return null;
  return <Suspense fallback={null}>{children}</Suspense>;
}
