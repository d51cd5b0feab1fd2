import { describe, expect, it } from "vitest";
import { chosenPath } from "./pickPath";

describe("chosenPath", () => {
  it.each([
    ["/tmp/a.zip", "/tmp/a.zip"],
    ["", null],
    [null, null],
    [["/x", "/y"], "/x"],
    [[], null],
    [[""], null],
    [42, null],
  ])("reads %j as %j", (answer, path) => {
    expect(chosenPath(answer)).toBe(path);
  });
});
