import { readItem, writeItem } from "../app/storage";
import { text, type VersionInfo } from "./types";
import { compareVersions } from "./versions";
import { isWebAddress } from "./webAddress";

export const updateDismissedKey = "update_dismissed_version";

/** The installer for this machine: the macOS path on a Mac, the Windows path
 *  on Windows, nothing elsewhere (there is no installer to offer there). */
export function downloadUrlFor(info: VersionInfo | null, userAgent: string): string {
  if (!info) return "";
  const downloads = info.downloads ?? {};
  const path = userAgent.includes("Mac")
    ? text(downloads.macos)
    : userAgent.includes("Windows")
      ? text(downloads.windows)
      : "";
  const base = text(info.base_url);
  if (!base || !path) return "";
  const url = base + path;
  return isWebAddress(url) ? url : "";
}

export function mustUpgrade(info: VersionInfo | null, appVersion: string): boolean {
  return !!info && appVersion !== "" && compareVersions(appVersion, info.min_version) < 0;
}

export function showUpdateBanner(
  info: VersionInfo | null,
  appVersion: string,
  downloadUrl: string,
  dismissedVersion: string,
): boolean {
  return (
    !!info &&
    appVersion !== "" &&
    !mustUpgrade(info, appVersion) &&
    compareVersions(appVersion, info.latest_version) < 0 &&
    downloadUrl !== "" &&
    text(info.latest_version) !== dismissedVersion
  );
}

export function readDismissedVersion(): string {
  return readItem(updateDismissedKey) ?? "";
}

export function storeDismissedVersion(version: string): void {
  writeItem(updateDismissedKey, version);
}
