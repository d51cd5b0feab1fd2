import { describe, expect, it } from "vitest";
import { aliasesOf } from "./aliases";

describe("aliasesOf", () => {
  it.each<[string, unknown, Record<string, string>]>([
    ["no object", "aliases", {}],
    ["null", null, {}],
    ["no aliases", { ok: true }, {}],
    ["aliases that are no object", { ok: true, aliases: ["a"] }, {}],
    [
      "text labels",
      { ok: true, aliases: { "001张三": "张三", "002李四": "李四" } },
      { "001张三": "张三", "002李四": "李四" },
    ],
    ["labels that are no text are dropped", { aliases: { "001张三": 1, "002李四": "李四" } }, { "002李四": "李四" }],
  ])("%s", (_what, answer, map) => {
    expect(aliasesOf(answer)).toEqual(map);
  });
});
