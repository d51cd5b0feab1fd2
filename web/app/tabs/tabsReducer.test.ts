import { describe, expect, it } from "vitest";
import {
  OVERVIEW_TAB,
  batchTab,
  batchTabKey,
  caseTab,
  caseTabKey,
  initialTabs,
  neighbourTabKey,
  tabsReducer,
  type TabAction,
  type TabState,
} from "./tabsReducer";

const A = batchTab("A");
const B = batchTab("B");
const A1 = caseTab("A", "001张三", "张三");
const A2 = caseTab("A", "002李四", "李四");
const B1 = caseTab("B", "003王五", "王五");

function state(entries = [OVERVIEW_TAB, A, A1, A2, B, B1], activeKey = A1.key): TabState {
  return { entries, activeKey };
}

const keys = (s: TabState) => s.entries.map((e) => e.key);

describe("tabsReducer", () => {
  it.each<[string, TabState, TabAction, string[], string]>([
    ["open appends and activates", initialTabs, { type: "open", entry: A }, ["overview", A.key], A.key],
    [
      "open of an open key only activates",
      state(),
      { type: "open", entry: { ...A, title: "x" } },
      keys(state()),
      A.key,
    ],
    ["focus of an open key", state(), { type: "focus", key: B.key }, keys(state()), B.key],
    ["focus of an unknown key changes nothing", state(), { type: "focus", key: "nope" }, keys(state()), A1.key],
    [
      "close of the active tab takes its right neighbour",
      state(),
      { type: "close", key: A1.key },
      ["overview", A.key, A2.key, B.key, B1.key],
      A2.key,
    ],
    [
      "close of the rightmost active tab takes its left one",
      state(undefined, B1.key),
      { type: "close", key: B1.key },
      ["overview", A.key, A1.key, A2.key, B.key],
      B.key,
    ],
    [
      "close of the only other tab falls back to the overview",
      state([OVERVIEW_TAB, A], A.key),
      { type: "close", key: A.key },
      ["overview"],
      "overview",
    ],
    [
      "close of an inactive tab keeps the active one",
      state(),
      { type: "close", key: B.key },
      ["overview", A.key, A1.key, A2.key, B1.key],
      A1.key,
    ],
    ["close of the overview changes nothing", state(), { type: "close", key: "overview" }, keys(state()), A1.key],
    ["close of an unknown key changes nothing", state(), { type: "close", key: "nope" }, keys(state()), A1.key],
    [
      "closeAllForBatch of the active batch goes to the overview",
      state(),
      { type: "closeAllForBatch", batchName: "A" },
      ["overview", B.key, B1.key],
      "overview",
    ],
    [
      "closeAllForBatch of another batch keeps the active tab",
      state(),
      { type: "closeAllForBatch", batchName: "B" },
      ["overview", A.key, A1.key, A2.key],
      A1.key,
    ],
    [
      "closeOthers keeps the overview and the tab, which becomes active",
      state(),
      { type: "closeOthers", key: B.key },
      ["overview", B.key],
      B.key,
    ],
    [
      "closeOthers on the overview closes every other tab",
      state(),
      { type: "closeOthers", key: "overview" },
      ["overview"],
      "overview",
    ],
    [
      "closeRight with the active tab left of it keeps it",
      state(undefined, A.key),
      { type: "closeRight", key: A1.key },
      ["overview", A.key, A1.key],
      A.key,
    ],
    [
      "closeRight with the active tab right of it activates the tab",
      state(undefined, B1.key),
      { type: "closeRight", key: A1.key },
      ["overview", A.key, A1.key],
      A1.key,
    ],
    [
      "closeRight on the overview closes every other tab",
      state(),
      { type: "closeRight", key: "overview" },
      ["overview"],
      "overview",
    ],
    [
      "closeRight of an unknown key changes nothing",
      state(),
      { type: "closeRight", key: "nope" },
      keys(state()),
      A1.key,
    ],
  ])("%s", (_what, before, action, entries, active) => {
    const after = tabsReducer(before, action);
    expect(keys(after)).toEqual(entries);
    expect(after.activeKey).toBe(active);
  });

  it("sets one tab's view and leaves the others'", () => {
    const after = tabsReducer(state(), { type: "setView", key: A1.key, view: "checks" });
    expect(after.entries.map((e) => e.activeView)).toEqual([
      "pipeline",
      "pipeline",
      "checks",
      "pipeline",
      "pipeline",
      "pipeline",
    ]);
    expect(after.activeKey).toBe(A1.key);
  });

  it("is idempotent for two quick opens of one new tab", () => {
    const once = tabsReducer(initialTabs, { type: "open", entry: A1 });
    expect(tabsReducer(once, { type: "open", entry: A1 }).entries).toHaveLength(2);
  });
});

describe("neighbourTabKey", () => {
  it.each([
    [[OVERVIEW_TAB, A, B], A.key, B.key],
    [[OVERVIEW_TAB, A, B], B.key, A.key],
    [[OVERVIEW_TAB, A], A.key, "overview"],
    [[OVERVIEW_TAB], "overview", "overview"],
  ])("%#", (entries, key, next) => expect(neighbourTabKey(entries, key)).toBe(next));
});

describe("tab keys", () => {
  it("keep batch and folder apart whatever they hold", () => {
    expect(caseTabKey("a:b", "c")).not.toBe(caseTabKey("a", "b:c"));
    expect(batchTabKey("case:x")).not.toBe(caseTabKey("x", ""));
    expect(new Set([batchTabKey("A"), caseTabKey("A", ""), "overview"]).size).toBe(3);
  });

  it("title a case tab with the folder when no name was found", () => {
    expect(caseTab("A", "009无名", "").title).toBe("009无名");
  });
});
