import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const read = (rel: string) => readFileSync(fileURLToPath(new URL(rel, import.meta.url)));

describe("the logo", () => {
  const icon = read("../public/logo.png");

  it("is a 256 × 256 PNG", () => {
    expect(icon.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    expect(icon.subarray(12, 16).toString("latin1")).toBe("IHDR");
    expect(icon.readUInt32BE(16)).toBe(256);
    expect(icon.readUInt32BE(20)).toBe(256);
  });

  it("has the same bytes as the top bar's default logo", () => {
    expect(read("./logo.png").equals(icon)).toBe(true);
  });
});
