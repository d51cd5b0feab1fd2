import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { GlobalSearch } from "./GlobalSearch";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const HITS = [
  { batch: "乙批次", party_id: "P9a1", name: "张三", folder: "P9a1", has_index: true, matched_field: "name" },
  { batch: "甲批次", party_id: "P77", name: "", folder: "张三丰_HT9", has_index: false, matched_field: "folder" },
  { batch: "甲批次", party_id: "P张三", name: "李四", folder: "P张三", has_index: true, matched_field: "party_id" },
];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  fake
    .on("search_all_cases", (a: Args) => ({ hits: a.query === "无" ? [] : HITS, total: a.query === "无" ? 0 : 3 }))
    .on("inspect_dashboard", { cases: [] })
    .on("list_cases", [])
    .on("pipeline_run_record", null)
    .on("console_tail", []);
});

afterEach(() => {
  vi.useRealTimers();
});

function show() {
  return renderInFrame(<GlobalSearch />);
}

const input = () => screen.getByPlaceholderText("搜索姓名 / 合同编号 / 文件夹（Ctrl+K）") as HTMLInputElement;
const typeText = (value: string) => fireEvent.change(input(), { target: { value } });
const drop = () => document.querySelector(".global-search-drop");
const hitParts = () =>
  [...document.querySelectorAll(".global-search-hit")].map((h) =>
    [".hit-name", ".hit-batch", ".hit-folder"].map((c) => h.querySelector(c)!.textContent),
  );

/** Lets the delay run out and the answer land. */
async function wait(ms: number) {
  await act(async () => void vi.advanceTimersByTime(ms));
  await settle();
}

describe("the global search", () => {
  it("asks once for a word typed quickly, with the full text, after the pause", async () => {
    show();
    for (const text of ["张", "张三", "张三 ", "张三 丰", "张三 丰x"]) {
      typeText(text);
      await wait(150);
    }
    expect(fake.count("search_all_cases")).toBe(0);
    await wait(49);
    expect(fake.count("search_all_cases")).toBe(0);
    await wait(1);
    expect(fake.callsOf("search_all_cases")).toEqual([{ query: "张三 丰x", limit: 50 }]);
  });

  it.each([
    ["empty", ""],
    ["blanks only", "   "],
  ])("asks nothing and shows nothing for %s text", async (_what, text) => {
    show();
    typeText(text);
    await wait(500);
    expect(fake.count("search_all_cases")).toBe(0);
    expect(drop()).toBeNull();
  });

  it("shows a hit's case identifier only when its name matched, and the folder for a hit without a name", async () => {
    show();
    typeText("张三");
    expect(drop()).toBeNull();
    await wait(200);
    expect(hitParts()).toEqual([
      ["张三", "乙批次", "P9a1"],
      ["张三丰_HT9", "甲批次", "张三丰_HT9"],
      ["李四", "甲批次", "P张三"],
    ]);
    expect(document.querySelectorAll(".hit-folder")[0]).toHaveAttribute("title", "P9a1");
    expect(screen.getByText("共 3 条命中 · Enter 打开首条")).toHaveClass("global-search-foot");
  });

  it("keeps the last hits under 搜索中… while a new search runs", async () => {
    show();
    typeText("张三");
    await wait(200);
    const held = fake.hold("search_all_cases");
    typeText("张三丰");
    await wait(200);
    expect(screen.getByText("搜索中…")).toBeInTheDocument();
    expect(hitParts()).toHaveLength(3);
    held.resolve({ hits: HITS.slice(1, 2), total: 1 });
    await settle();
    expect(screen.queryByText("搜索中…")).toBeNull();
    expect(hitParts()).toEqual([["张三丰_HT9", "甲批次", "张三丰_HT9"]]);
  });

  it("drops an answer for text no longer in the field", async () => {
    show();
    const held = fake.hold("search_all_cases");
    typeText("张");
    await wait(200);
    typeText("");
    held.resolve({ hits: HITS, total: 3 });
    await settle();
    expect(drop()).toBeNull();
  });

  it.each([
    ["fails", () => fake.fail("search_all_cases", "batch 无 RESULT 行"), "张三"],
    ["finds nothing", () => {}, "无"],
  ])("shows the no-hit line and no footer when the search %s", async (_what, script, text) => {
    script();
    show();
    typeText(text);
    await wait(200);
    expect(screen.getByText(`未找到「${text}」`)).toHaveClass("global-search-empty");
    expect(document.querySelector(".global-search-foot")).toBeNull();
  });

  it("opens the first hit on Enter as a case tab of its batch, and empties the box", async () => {
    const { probe } = show();
    typeText("张三");
    await wait(200);
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(probe.tabs.active).toMatchObject({ kind: "case", batchName: "乙批次", folder: "P9a1" });
    expect(probe.batch.currentBatch).toBe("乙批次");
    expect(input().value).toBe("");
    expect(drop()).toBeNull();
  });

  it("opens a clicked hit", async () => {
    const { probe } = show();
    typeText("张三");
    await wait(200);
    fireEvent.click(screen.getByText("张三丰_HT9", { selector: ".hit-name" }));
    await settle();
    expect(probe.tabs.active).toMatchObject({ kind: "case", batchName: "甲批次", folder: "张三丰_HT9" });
  });

  it("opens a hit under its case folder when the batch's cases show which one it is", async () => {
    fake
      .on("inspect_dashboard", { cases: [{ name: "张三", party_id: "P9a1" }], config: { cases_dir: "/c" } })
      .on("list_cases", (a: Args) => (a.casesDir === "/c" ? ["甲组/001张三_HT1", "002李四_HT2"] : []));
    const { probe } = show();
    typeText("张三");
    await wait(200);
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(probe.tabs.active).toMatchObject({ kind: "case", batchName: "乙批次", folder: "甲组/001张三_HT1" });
  });

  it("does nothing on Enter without hits", async () => {
    const { probe } = show();
    typeText("无");
    await wait(200);
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(probe.tabs.active.kind).toBe("overview");
    expect(input().value).toBe("无");
  });

  it("closes on Escape and on a press outside, keeping the text; opens again on focus", async () => {
    show();
    typeText("张三");
    await wait(200);
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(drop()).toBeNull();
    expect(input().value).toBe("张三");
    fireEvent.focus(input());
    expect(drop()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(drop()).toBeNull();
    fireEvent.focus(input());
    fireEvent.mouseDown(document.querySelector(".global-search-hit")!);
    expect(drop()).not.toBeNull();
  });

  it.each([
    ["Ctrl+K", { ctrlKey: true, key: "k" }],
    ["⌘K", { metaKey: true, key: "k" }],
    ["Ctrl+Shift+K", { ctrlKey: true, shiftKey: true, key: "K" }],
  ])("takes the cursor on %s from anywhere, and stops the key's default", (_what, keys) => {
    show();
    expect(document.activeElement).not.toBe(input());
    const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    expect(document.activeElement).toBe(input());
    expect(event.defaultPrevented).toBe(true);
  });

  it("leaves a plain k alone", () => {
    show();
    const event = new KeyboardEvent("keydown", { key: "k", bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(event));
    expect(document.activeElement).not.toBe(input());
    expect(event.defaultPrevented).toBe(false);
  });
});
