// The dialogs open now, the last opened on top. While any is open, the
// document's keys and focus go to the top one: Tab and the focus stay inside
// its card, Escape asks it to close.
import { tabStops, tabTarget } from "./dialogKeys";

export interface OpenDialog {
  card: HTMLElement;
  /** Closes the dialog if Escape may; answers whether it did. */
  escape: () => boolean;
}

const open: OpenDialog[] = [];

function top(): OpenDialog | undefined {
  return open[open.length - 1];
}

function onKeyDown(e: KeyboardEvent): void {
  const dialog = top();
  if (!dialog || e.defaultPrevented) return;
  if (e.key === "Escape" && !e.isComposing) {
    if (dialog.escape()) e.preventDefault();
  } else if (e.key === "Tab" && !e.ctrlKey && !e.metaKey && !e.altKey) {
    const target = tabTarget(tabStops(dialog.card), document.activeElement, e.shiftKey, dialog.card);
    if (target) {
      e.preventDefault();
      target.focus();
    }
  }
}

// The focus reaches the page behind by other ways than Tab (a shortcut, a
// script): it comes back to the dialog.
function onFocusIn(e: FocusEvent): void {
  const dialog = top();
  if (!dialog || !(e.target instanceof Node) || dialog.card.contains(e.target)) return;
  (tabStops(dialog.card)[0] ?? dialog.card).focus();
}

/** Puts a dialog on top; answers its removal. Main thread of the page. */
export function pushDialog(dialog: OpenDialog): () => void {
  open.push(dialog);
  if (open.length === 1) {
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("focusin", onFocusIn);
  }
  return () => {
    const at = open.indexOf(dialog);
    if (at >= 0) open.splice(at, 1);
    if (open.length === 0) {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("focusin", onFocusIn);
    }
  };
}
