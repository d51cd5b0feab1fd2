import { describe, expect, it } from "vitest";
import { failureText } from "./failureText";
import { FALLBACK, RUNNER_FAILURES } from "./testing/runnerFailures";

describe("failureText", () => {
  it.each(RUNNER_FAILURES)("%s", (_what, raw, shown) => {
    expect(failureText(raw, "失败")).toBe(shown === FALLBACK ? "失败" : shown);
  });

  it.each([
    ["only the first line", "cwd=/opt/wrenby", "cwd=/opt/wrenby"],
    ["the two lines without a break after them", "cwd=/r\nPYTHONPATH=/r", "失败"],
    ["the lines further down", "原因\ncwd=/r\nPYTHONPATH=/r\n", "原因\ncwd=/r\nPYTHONPATH=/r\n"],
  ])("reads %s", (_what, raw, shown) => {
    expect(failureText(raw, "失败")).toBe(shown);
  });
});
