import { describe, expect, it } from "vitest";
import {
  confirmEdit,
  deleteRefusal,
  keyLine,
  loadedModels,
  newModelEntry,
  saveErrorOf,
  savePayload,
  testLine,
  testRefusal,
  toggledCapability,
  withoutKeys,
  type ModelEntry,
} from "./modelSettings";

const entry = (name: string, over: Partial<ModelEntry> = {}): ModelEntry => ({
  ...newModelEntry(),
  name,
  url: "http://127.0.0.1:9/v1",
  model: "m",
  ...over,
});

describe("the working copy from a list answer", () => {
  it("keeps the list's order, drops any key and defaults the protocol", () => {
    const loaded = loadedModels({
      ok: true,
      models: {
        b: { name: "b", url: "u", model: "m", key: "sk-leak", enabled: false, capabilities: ["text"], note: "n" },
        a: { name: "a", url: "u2", model: "m2", protocol: "anthropic", is_cloud_relay: true },
      },
      routing: { default: "b", vision: "" },
    });
    expect(loaded?.entries.map((e) => [e.name, e.key, e.protocol, e.enabled])).toEqual([
      ["b", "", "openai", false],
      ["a", "", "anthropic", true],
    ]);
    expect(loaded?.entries[1].is_cloud_relay).toBe(true);
    expect(loaded?.routes).toEqual({ default: "b", vision: "", text: "" });
    expect(loaded?.savedNames).toEqual(["b", "a"]);
  });

  it.each([
    ["no models", { routing: {} }],
    ["no routing", { models: {} }],
    ["not an object", "x"],
  ])("is refused for %s", (_what, answer) => {
    expect(loadedModels(answer)).toBeNull();
  });
});

describe("the editor's 确定", () => {
  const saved = ["A", "B"];
  const list = [entry("A"), entry("B"), entry("C")];
  const names = (r: ReturnType<typeof confirmEdit>) => ("entries" in r ? r.entries.map((e) => e.name) : r.error);

  it.each<[string, string | null, ModelEntry, string[] | string]>([
    ["a new entry is appended", null, entry("D"), ["A", "B", "C", "D"]],
    ["an edit stays in place", "B", entry("B", { note: "x" }), ["A", "B", "C"]],
    ["a new entry under an existing name replaces it in place", null, entry("B", { model: "m2" }), ["A", "B", "C"]],
    ["an unsaved entry renamed moves to the end", "C", entry("E"), ["A", "B", "E"]],
    ["a saved entry renamed with its key typed again", "A", entry("Z", { key: "sk-new" }), ["B", "C", "Z"]],
    [
      "a saved entry renamed without its key",
      "A",
      entry("Z"),
      "「A」改名为「Z」后原 key 不会随之保留，请在「Key」中重新填写后再确定",
    ],
    ["a missing model name", null, entry("D", { model: " " }), "名称 / URL / 模型名 必填"],
    ["a missing address", "B", entry("B", { url: "" }), "名称 / URL / 模型名 必填"],
    ["a name of blanks", null, entry("  "), "名称 / URL / 模型名 必填"],
  ])("%s", (_what, source, edited, expected) => {
    expect(names(confirmEdit(list, source, edited, saved))).toEqual(expected);
  });

  it("keeps the untrimmed name and the edited values", () => {
    const r = confirmEdit(list, null, entry(" D ", { note: "备注" }), saved);
    expect("entries" in r && r.entries.at(-1)).toMatchObject({ name: " D ", note: "备注" });
  });
});

describe("delete and test", () => {
  it.each([
    ["default", { default: "A", vision: "", text: "" }],
    ["vision", { default: "", vision: "A", text: "" }],
    ["text", { default: "", vision: "", text: "A" }],
  ])("refuses to delete an entry routed for %s", (_use, routes) => {
    expect(deleteRefusal(routes, "A")).toBe("「A」正被路由引用，先改路由再删除");
  });

  it("deletes an entry no route names", () => {
    expect(deleteRefusal({ default: "B", vision: "", text: "" }, "A")).toBeNull();
  });

  it("tests only a saved entry", () => {
    expect(testRefusal(["A"], "A")).toBeNull();
    expect(testRefusal(["A"], "新")).toBe(
      "「新」尚未保存（测试连接读取已保存的 models.yaml）。请先点右下角「保存」，再测试。",
    );
  });
});

describe("the payload and the answers", () => {
  it("carries every entry under its name, with a key only where one was typed", () => {
    const payload = JSON.parse(
      savePayload([entry("A"), entry("R", { is_cloud_relay: true }), entry("B", { key: "sk-b" })], {
        default: "A",
        vision: "",
        text: "B",
      }),
    );
    expect(Object.keys(payload.models)).toEqual(["A", "R", "B"]);
    expect(payload.models.A.key).toBe("");
    expect(payload.models.B.key).toBe("sk-b");
    expect(payload.models.R.is_cloud_relay).toBe(true);
    expect(payload.routing).toEqual({ default: "A", vision: "", text: "B" });
  });

  it.each([
    ["ok", { ok: true }, null],
    [
      "the module's errors",
      { ok: false, errors: ["「A」缺少 URL", "路由 text 指向不存在的模型「X」"] },
      "「A」缺少 URL；路由 text 指向不存在的模型「X」",
    ],
    ["no errors", { ok: false, errors: [] }, "保存失败"],
    ["no answer", null, "保存失败"],
  ])("reads a save answer: %s", (_what, answer, error) => {
    expect(saveErrorOf(answer)).toBe(error);
  });

  it.each([
    [{ ok: true, latency_s: 0.123 }, "✓ 连通 0.123s"],
    [{ ok: false, error: "HTTP 401: bad key" }, "✗ HTTP 401: bad key"],
  ])("shows a test as %s", (result, line) => {
    expect(testLine(result)).toBe(line);
  });

  it.each<[string, ModelEntry, string[], string]>([
    ["a saved entry", entry("A", { note: "主力" }), ["A"], "key: •••••• · 主力"],
    ["an unsaved entry", entry("N"), ["A"], "key: (未保存) "],
    ["a relay entry", entry("云", { is_cloud_relay: true, note: "默认" }), ["云"], "key: 登录态自动注入 · 默认"],
  ])("writes the key line of %s", (_what, e, saved, line) => {
    expect(keyLine(e, saved)).toBe(line);
  });

  it("appends a ticked capability and removes an unticked one", () => {
    expect(toggledCapability(["text"], "vision", true)).toEqual(["text", "vision"]);
    expect(toggledCapability(["vision", "text"], "vision", false)).toEqual(["text"]);
  });

  it("masks every typed key in a failure text", () => {
    expect(withoutKeys("bad sk-1 and sk-1, not sk-2", [entry("A", { key: "sk-1" }), entry("B")])).toBe(
      "bad *** and ***, not sk-2",
    );
  });
});
