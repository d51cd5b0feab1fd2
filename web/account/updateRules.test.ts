import { describe, expect, it } from "vitest";
import type { VersionInfo } from "./types";
import { downloadUrlFor, mustUpgrade, showUpdateBanner } from "./updateRules";

const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
const WIN_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15";
const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

const info = (over: Partial<VersionInfo> = {}): VersionInfo => ({
  ok: true,
  min_version: "0.1.0",
  latest_version: "0.4.0",
  notes: "修复若干问题",
  base_url: "https://dl.example.com/wrenby/",
  downloads: { macos: "Wrenby-0.4.0.dmg", windows: "Wrenby-0.4.0.exe" },
  ...over,
});

describe("download address", () => {
  it.each([
    ["a Mac gets the macOS installer", info(), MAC_UA, "https://dl.example.com/wrenby/Wrenby-0.4.0.dmg"],
    ["Windows gets the Windows installer", info(), WIN_UA, "https://dl.example.com/wrenby/Wrenby-0.4.0.exe"],
    ["any other system gets none", info(), LINUX_UA, ""],
    ["an empty user agent gets none", info(), "", ""],
    ["an empty base address gives none", info({ base_url: "" }), WIN_UA, ""],
    ["a missing platform path gives none", info({ downloads: { macos: "x.dmg" } }), WIN_UA, ""],
    ["missing downloads give none", info({ downloads: undefined }), MAC_UA, ""],
    ["plain http is allowed", info({ base_url: "http://10.0.0.1/d/" }), WIN_UA, "http://10.0.0.1/d/Wrenby-0.4.0.exe"],
    ["a script address is never offered", info({ base_url: "javascript:alert(1)//" }), WIN_UA, ""],
    ["a file address is never offered", info({ base_url: "file:///tmp/" }), MAC_UA, ""],
    ["a text that is no address is never offered", info({ base_url: "dl/" }), MAC_UA, ""],
  ])("%s", (_what, record, ua, expected) => {
    expect(downloadUrlFor(record, ua)).toBe(expected);
  });

  it("is empty without a version record", () => {
    expect(downloadUrlFor(null, WIN_UA)).toBe("");
  });
});

describe("forced upgrade", () => {
  it.each([
    ["below the minimum", info({ min_version: "0.10.0" }), "0.3.1", true],
    ["at the minimum", info({ min_version: "0.3.1" }), "0.3.1", false],
    ["above the minimum", info({ min_version: "0.3.0" }), "0.3.1", false],
    ["a minimum that is no version", info({ min_version: "1.2" }), "0.3.1", false],
    ["a minimum with a leading v", info({ min_version: "v1.0.0" }), "0.3.1", false],
    ["a minimum with blanks around it", info({ min_version: " 1.0.0 " }), "0.3.1", true],
    ["the running version not yet known", info({ min_version: "9.0.0" }), "", false],
  ])("%s", (_what, record, appVersion, expected) => {
    expect(mustUpgrade(record, appVersion)).toBe(expected);
  });

  it("never holds without a version record", () => {
    expect(mustUpgrade(null, "0.3.1")).toBe(false);
  });
});

describe("update banner", () => {
  const url = "https://dl.example.com/wrenby/Wrenby-0.4.0.exe";
  it.each([
    ["a newer version with an address", info(), "0.3.1", url, "", true],
    ["already the newest", info({ latest_version: "0.3.1" }), "0.3.1", url, "", false],
    ["no download address", info(), "0.3.1", "", "", false],
    ["this version dismissed", info(), "0.3.1", url, "0.4.0", false],
    ["an older version dismissed", info(), "0.3.1", url, "0.3.9", true],
    ["a forced upgrade instead", info({ min_version: "0.4.0" }), "0.3.1", url, "", false],
    ["the running version not known", info(), "", url, "", false],
    ["a newest version that is no version", info({ latest_version: "latest" }), "0.3.1", url, "", false],
  ])("%s", (_what, record, appVersion, address, dismissed, expected) => {
    expect(showUpdateBanner(record, appVersion, address, dismissed)).toBe(expected);
  });
});
