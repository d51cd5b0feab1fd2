import { openUrl } from "../app/bridge";

/** Only plain web addresses may leave the page for the browser: an address
 *  from the account service must not be able to start another handler. */
export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/** Opens a web address in the browser; anything else is not opened. */
export function openWebAddress(url: string): void {
  if (isWebAddress(url)) openUrl(url).catch(() => {});
}
