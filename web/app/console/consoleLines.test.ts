import { describe, expect, it } from "vitest";
import { newMessageId } from "./consoleLines";

describe("newMessageId", () => {
  it.each([
    [0, "00000"],
    [0.5, "i0000"],
    [(36 ** 4 + 2 * 36 ** 3 + 35.5) / 36 ** 5, "1200z"],
    [1 - 2 ** -53, "zzzzz"],
  ])("writes the first five base-36 digits of %s after the time", (random, digits) => {
    expect(newMessageId(1_700_000_000_123, () => random)).toBe("1700000000123-" + digits);
  });

  it("agrees with the number's own base-36 text", () => {
    for (const r of [0.123456789, 0.987654321, 0.333, 0.0271]) {
      expect(newMessageId(1, () => r).slice(2)).toBe(r.toString(36).slice(2, 7).padEnd(5, "0"));
    }
  });
});
