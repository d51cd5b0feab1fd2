// The keyboard inside a dialog: which controls Tab walks through, where it
// goes at the two ends, and whether Escape closes. Only the topmost open
// dialog hears the keys; the ones under it wait until it has closed.

/** What a dialog offers to leave it. */
export interface DialogExit {
  /** Its close (the close mark, or its own 取消 when that is the only way out). */
  onClose?: () => void;
  /** The close is disabled (while the dialog is busy). */
  closeDisabled?: boolean;
  /** Only the dialog's buttons close it, never a key or a click beside the card. */
  buttonsOnly?: boolean;
}

/** Escape does what the dialog's close does, and nothing while that is disabled or absent. */
export function escapeCloses({ onClose, closeDisabled, buttonsOnly }: DialogExit): boolean {
  return onClose !== undefined && !closeDisabled && !buttonsOnly;
}

const FOCUSABLE =
  'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable="true"]';

function isShown(el: HTMLElement): boolean {
  if (el.closest("[hidden], [inert]")) return false;
  const details = el.parentElement?.closest("details");
  if (details && !details.open && !(el.tagName === "SUMMARY" && el.parentElement === details)) return false;
  // Layout is the browser's: a page test's document has none and shows everything.
  return typeof el.checkVisibility === "function" ? el.checkVisibility({ visibilityProperty: true }) : true;
}

function isTabStop(el: HTMLElement): boolean {
  if (el.tabIndex < 0) return false;
  if ((el as HTMLButtonElement).disabled) return false;
  if (el instanceof HTMLInputElement && el.type === "hidden") return false;
  return isShown(el);
}

function isRadio(el: Element): el is HTMLInputElement {
  return el instanceof HTMLInputElement && el.type === "radio" && el.name !== "";
}

/** The controls Tab stops at inside `card`, in document order. A group of
 *  radio buttons is one stop: its ticked button, or its first when none is. */
export function tabStops(card: HTMLElement): HTMLElement[] {
  const all = [...card.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(isTabStop);
  return all.filter((el) => {
    if (!isRadio(el) || el.checked) return true;
    const group = all.filter((o) => isRadio(o) && o.name === el.name && o.form === el.form) as HTMLInputElement[];
    return !group.some((o) => o.checked) && group[0] === el;
  });
}

/** Where Tab (or Shift+Tab, `backwards`) goes from `active`: round to the
 *  other end at either end, into the dialog from outside it, the card itself
 *  when it has no control; null lets the browser take the next stop inside. */
export function tabTarget(
  stops: HTMLElement[],
  active: Element | null,
  backwards: boolean,
  card: HTMLElement,
): HTMLElement | null {
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (!first || !last) return card;
  const at = active instanceof HTMLElement ? stops.indexOf(active) : -1;
  if (at < 0) return backwards ? last : first;
  if (!backwards && at === stops.length - 1) return first;
  if (backwards && at === 0) return last;
  return null;
}

const TEXT_ENTRY = new Set(["", "text", "password", "search", "tel", "email", "url", "number"]);

function isTextEntry(el: HTMLElement): boolean {
  if (el instanceof HTMLTextAreaElement) return !el.readOnly;
  return el instanceof HTMLInputElement && TEXT_ENTRY.has(el.type) && !el.readOnly;
}

/** What takes the focus when a dialog opens: what already took it inside
 *  (a field marked to), else the first field to type into, else the card
 *  itself. Never a button: Enter on one at once would decide for the user. */
export function initialFocus(card: HTMLElement, active: Element | null): HTMLElement {
  if (active instanceof HTMLElement && active !== card && card.contains(active)) return active;
  return tabStops(card).find(isTextEntry) ?? card;
}
