import { describe, expect, it } from "vitest";
import { failureDetail, failureText } from "./failureText";
import { RUNNER_FAILURES } from "./testing/runnerFailures";

describe("failureText", () => {
  it.each(RUNNER_FAILURES)("%s", (_what, raw, shown) => {
    expect(failureText(raw)).toBe(shown);
  });

  it.each([
    ["only the first line", "cwd=/opt/wrenby", "cwd=/opt/wrenby"],
    ["the two lines without a break after them", "cwd=/r\nPYTHONPATH=/r", "未知错误"],
    ["the lines further down", "原因\ncwd=/r\nPYTHONPATH=/r\n", "原因\ncwd=/r\nPYTHONPATH=/r\n"],
    ["an empty text", "", "未知错误"],
    ["an Error's message", new Error("读不到"), "读不到"],
    ["an Error without a message", new Error(""), "未知错误"],
    ["nothing at all", undefined, "未知错误"],
    ["a value that is no text", 42, "42"],
  ])("reads %s", (_what, raw, shown) => {
    expect(failureText(raw)).toBe(shown);
  });

  it("has a second name that reads an empty reason as empty", () => {
    expect(failureDetail("cwd=/r\nPYTHONPATH=/r\n")).toBe("");
    expect(failureDetail("")).toBe("");
    expect(failureDetail("原因")).toBe("原因");
  });
});

describe("failureText masks what the page sent", () => {
  it.each([
    [
      "a password echoed on standard error",
      "cwd=/r\nPYTHONPATH=/r\nargv: set-password --password pw-123\n",
      ["pw-123"],
      "argv: set-password --password ***",
    ],
    ["the secret each time it appears", "pw-123 / pw-123", ["pw-123"], "*** / ***"],
    [
      "a token inside an echoed JSON payload, escaped as JSON writes it",
      'payload {"token": "t\\"ok\\\\en"}',
      ['t"ok\\en'],
      'payload {"token": "***"}',
    ],
    ["a token with characters outside ASCII", "token=令牌ab12 失败", ["令牌ab12"], "token=*** 失败"],
    ["two secrets, one holding the other", "secret-long and secret", ["secret", "secret-long"], "*** and ***"],
    [
      "an answer's own error text (not from the runner)",
      "登录失败：密码 pw-9 不正确",
      ["pw-9"],
      "登录失败：密码 *** 不正确",
    ],
    ["nothing when no secret was sent", "argv: --password pw", [], "argv: --password pw"],
    ["nothing for an empty secret", "原因", [""], "原因"],
    ["a text that holds only the secret still reads as masked", "pw-1", ["pw-1"], "***"],
  ])("masks %s", (_what, raw, sent, shown) => {
    expect(failureText(raw, sent)).toBe(shown);
  });
});
