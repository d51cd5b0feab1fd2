import { describe, expect, it } from "vitest";
import { accountOf, policiesOf, sendCodeOf, serviceAnswerOf, versionInfoOf } from "./answers";

describe("accountOf", () => {
  it.each<[string, unknown, unknown]>([
    ["no object", "logged in", null],
    ["null", null, null],
    ["a list", [{ ok: true }], null],
    ["an empty object", {}, {}],
    [
      "a full record",
      {
        ok: true,
        logged_in: true,
        user: { phone_masked: "138****0000", id: 7 },
        brand: { name: "甲", title: "乙", logo_url: "https://x/l.png" },
      },
      {
        ok: true,
        logged_in: true,
        user: { phone_masked: "138****0000", id: 7 },
        brand: { name: "甲", title: "乙", logo_url: "https://x/l.png" },
      },
    ],
    ["flags that are no booleans", { ok: "true", logged_in: 1, error: 5 }, {}],
    ["a user and a brand that are no objects", { ok: true, user: "u", brand: ["b"] }, { ok: true }],
    ["brand members that are no text", { brand: { name: 3, title: null, logo_url: {} } }, { brand: {} }],
    ["a text identifier", { user: { id: "u-1" } }, { user: { id: "u-1" } }],
    // The account dialog shows an identifier as String() writes it.
    ["an identifier of another kind", { user: { id: true } }, { user: { id: "true" } }],
  ])("%s", (_what, answer, read) => {
    expect(accountOf(answer)).toEqual(read);
  });
});

describe("versionInfoOf", () => {
  it.each<[string, unknown, unknown]>([
    ["no object", 3, null],
    [
      "a full answer",
      {
        ok: true,
        min_version: "0.3.0",
        latest_version: "0.4.0",
        notes: "n",
        base_url: "https://d/",
        downloads: { macos: "m.dmg", windows: "w.exe" },
      },
      {
        ok: true,
        min_version: "0.3.0",
        latest_version: "0.4.0",
        notes: "n",
        base_url: "https://d/",
        downloads: { macos: "m.dmg", windows: "w.exe" },
      },
    ],
    ["versions that are no text", { ok: true, min_version: 3, latest_version: null }, { ok: true }],
    ["downloads that are no object", { downloads: "m.dmg" }, {}],
    ["download paths that are no text", { downloads: { macos: 1 } }, { downloads: {} }],
  ])("%s", (_what, answer, read) => {
    expect(versionInfoOf(answer)).toEqual(read);
  });
});

describe("the action answers", () => {
  it.each<[string, unknown, unknown]>([
    ["no object", "ok", {}],
    ["confirmed", { ok: true }, { ok: true }],
    [
      "refused with a code",
      { ok: false, error: "过期", code: "SESSION_EXPIRED" },
      { ok: false, error: "过期", code: "SESSION_EXPIRED" },
    ],
    ["members of the wrong kind", { ok: 1, error: {}, code: 401 }, {}],
  ])("serviceAnswerOf: %s", (_what, answer, read) => {
    expect(serviceAnswerOf(answer)).toEqual(read);
  });

  it.each<[string, unknown, unknown]>([
    ["no object", null, {}],
    ["sent", { ok: true }, { ok: true }],
    [
      "refused with a wait",
      { ok: false, error: "太频繁", retry_after: 30 },
      { ok: false, error: "太频繁", retry_after: 30 },
    ],
    ["a wait that is no number", { ok: false, retry_after: "30" }, { ok: false }],
  ])("sendCodeOf: %s", (_what, answer, read) => {
    expect(sendCodeOf(answer)).toEqual(read);
  });

  it.each<[string, unknown, unknown]>([
    ["no object", [], {}],
    [
      "a list of policies",
      { ok: true, version_string: "v2", policies: [{ doc_type: "privacy", version: "2", content: "文本" }] },
      { ok: true, version_string: "v2", policies: [{ doc_type: "privacy", version: "2", content: "文本" }] },
    ],
    [
      "members that are no object are dropped",
      { ok: true, policies: ["x", null, { doc_type: "terms" }] },
      { ok: true, policies: [{ doc_type: "terms" }] },
    ],
    ["policies that are no list", { ok: true, policies: { doc_type: "terms" } }, { ok: true }],
    ["a version that is no text", { ok: true, version_string: 2 }, { ok: true }],
  ])("policiesOf: %s", (_what, answer, read) => {
    expect(policiesOf(answer)).toEqual(read);
  });
});
