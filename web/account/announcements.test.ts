import { describe, expect, it, vi } from "vitest";
import {
  announcementDismissedKey,
  announcementsOf,
  currentAnnouncement,
  dismissAnnouncement,
  readDismissedAnnouncements,
} from "./announcements";

describe("readDismissedAnnouncements", () => {
  it.each([
    ["nothing stored", null, []],
    ["an empty value", "", []],
    ["a list of ids", '["a1","b2"]', ["a1", "b2"]],
    ["a list with ids that are not texts", '["a1",2,null,{"id":"x"},"b2"]', ["a1", "b2"]],
    ["an object", '{"a1":true}', []],
    ["a bare text", '"a1"', []],
    ["broken JSON", '["a1"', []],
  ])("%s", (_what, stored, expected) => {
    if (stored !== null) localStorage.setItem(announcementDismissedKey, stored);
    expect(readDismissedAnnouncements()).toEqual(expected);
  });
});

describe("dismissing an announcement", () => {
  it("stores the id once and keeps the earlier ones", () => {
    const once = dismissAnnouncement(["a1"], "b2");
    const twice = dismissAnnouncement(once, "b2");
    expect(twice).toEqual(["a1", "b2"]);
    expect(localStorage.getItem(announcementDismissedKey)).toBe('["a1","b2"]');
    expect(readDismissedAnnouncements()).toEqual(["a1", "b2"]);
  });

  it("still dismisses for this run when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(dismissAnnouncement([], "a1")).toEqual(["a1"]);
  });
});

describe("the announcement shown", () => {
  const list = [
    { id: "a1", kind: "warn", title: "维护", content: "今晚停机" },
    { id: "b2", kind: "info", title: "新功能", content: "" },
  ];
  it.each([
    ["none dismissed: the first", [], "a1"],
    ["the first dismissed: the next", ["a1"], "b2"],
    ["all dismissed: none", ["a1", "b2"], null],
  ])("%s", (_what, dismissed, expected) => {
    expect(currentAnnouncement(list, dismissed)?.id ?? null).toBe(expected);
  });

  it.each([
    ["a refusal", { ok: false, announcements: list }, null],
    ["no list", { ok: true, announcements: "x" }, null],
    ["not a record", "x", null],
    ["a list with entries that are not records", { ok: true, announcements: [list[0], null, 3, ["x"]] }, [list[0]]],
  ])("a service answer with %s", (_what, answer, expected) => {
    expect(announcementsOf(answer)).toEqual(expected);
  });
});
