import { describe, expect, it } from "vitest";
import { compareVersions, parseVersion } from "./versions";

describe("compareVersions", () => {
  it.each([
    ["0.3.1", "0.10.0", -1], // numbers, not text: 3 < 10
    ["0.10.0", "0.3.1", 1],
    ["0.3.1", "0.3.1", 0],
    ["1.0.0", "0.99.99", 1],
    ["2.0.9", "2.1.0", -1],
    ["0.3.2", "0.3.10", -1],
    [" 1.0.0 ", "1.0.1", -1], // blanks around a version are ignored
    ["0.3.1", "\t0.3.0\n", 1],
    ["0.3.1", "1.2", 0], // two numbers: not a version
    ["0.3.1", "v1.0.0", 0], // a leading "v": not a version
    ["0.3.1", "1.0.0.0", 0],
    ["0.3.1", "1.0.0-beta", 0],
    ["0.3.1", "", 0],
    ["0.3.1", "garbage", 0],
    ["garbage", "9.9.9", 0],
    ["0.3.1", "1. 0.0", 0],
    ["0.3.1", undefined, 0],
    ["0.3.1", 10, 0],
    ["010.0.0", "9.0.0", 1], // leading zeros read as decimal
  ])("compareVersions(%j, %j) is %d", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it("parses the three numbers of a trimmed version", () => {
    expect(parseVersion(" 12.0.7 ")).toEqual([12, 0, 7]);
    expect(parseVersion("１.２.３")).toBeNull();
  });
});
