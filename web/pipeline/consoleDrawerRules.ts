import { readItem } from "../app/storage";

export const CONSOLE_DRAWER_OPEN_KEY = "console_drawer_open";
export const CONSOLE_DRAWER_HEIGHT_KEY = "console_drawer_height";
export const CONSOLE_MIN_HEIGHT = 140;
export const CONSOLE_MAX_HEIGHT = 480;
export const CONSOLE_DEFAULT_HEIGHT = 260;
/** Within this many pixels of its end the list counts as scrolled to the bottom. */
export const CONSOLE_BOTTOM_SLACK = 40;
/** After this long without interaction the list follows new messages again. */
export const CONSOLE_AUTOSCROLL_IDLE_MS = 10000;
/** The view draws only this many of the newest messages. */
export const CONSOLE_VISIBLE_MESSAGES = 500;

/** Open unless "0" is stored. */
export function storedOpen(): boolean {
  return readItem(CONSOLE_DRAWER_OPEN_KEY) !== "0";
}

/** The stored height when it is a number from the smallest to the largest height, else the default. */
export function storedHeight(): number {
  const raw = readItem(CONSOLE_DRAWER_HEIGHT_KEY);
  const n = raw === null || raw.trim() === "" ? Number.NaN : Number(raw);
  return Number.isFinite(n) && n >= CONSOLE_MIN_HEIGHT && n <= CONSOLE_MAX_HEIGHT ? n : CONSOLE_DEFAULT_HEIGHT;
}

export function boundedHeight(px: number): number {
  return Math.min(CONSOLE_MAX_HEIGHT, Math.max(CONSOLE_MIN_HEIGHT, px));
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local time of day as HH:MM (24-hour clock). */
export function formatClock(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The unseen count after the list grew (or shrank) while the drawer was open or closed. */
export function nextUnseen(unseen: number, lastLength: number, length: number, open: boolean): number {
  const grown = length - lastLength;
  return !open && grown > 0 ? unseen + grown : unseen;
}

/** Whether a list scrolled this far counts as at its bottom. */
export function atBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < CONSOLE_BOTTOM_SLACK;
}
