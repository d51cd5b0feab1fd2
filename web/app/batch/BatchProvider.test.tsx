import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../testing/fakeBridge";
import { renderInFrame } from "../testing/frame";
import { settle } from "../testing/until";
import { useTabs } from "../tabs/TabProvider";
import { useBatch } from "./BatchProvider";
import type { BatchRecord, Dashboard } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

const A: BatchRecord = { name: "A", output_dir: "/out/A", cases_dir: "/cases/A" };
const B: BatchRecord = { name: "B", output_dir: "", cases_dir: "/cases/B" };
const dashboardOf = (name: string): Dashboard => ({
  cases: [{ name: name + "张三", party_id: name + "-P1" }],
  config: { cases_dir: "/dash/" + name },
});

beforeEach(() => {
  fake
    .on("inspect_dashboard", (a: Args) => dashboardOf(String(a.output).split("/").pop()!))
    .on("list_cases", (a: Args) => [String(a.casesDir) + "/001"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null);
});

async function withBatches(...records: BatchRecord[]) {
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches(records));
  return frame;
}

describe("selecting a batch", () => {
  it("loads the dashboard from the record's output folder, then its cases folder", async () => {
    const { probe } = await withBatches(A, B);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    expect(fake.callsOf("inspect_dashboard")).toEqual([{ output: "/out/A" }]);
    expect(fake.callsOf("list_cases")).toEqual([{ casesDir: "/cases/A" }]);
    expect(fake.callsOf("pipeline_run_record")).toEqual([{ batch: "A" }]);
    expect(probe.batch.currentBatch).toBe("A");
    expect(probe.batch.output).toBe("/out/A");
    expect(probe.batch.batchCasesDir).toBe("/cases/A");
    expect(probe.batch.dashboard).toEqual(dashboardOf("A"));
    expect(probe.batch.folders).toEqual(["/cases/A/001"]);
  });

  it.each([
    ["an empty output folder", [B], "B"],
    ["no record of that name", [A], "C"],
  ])("falls back to the root's output folder for %s", async (_what, records, name) => {
    const { probe } = await withBatches(...records);
    act(() => probe.tabs.openBatch(name));
    await settle();
    expect(fake.callsOf("inspect_dashboard")).toEqual([{ output: "/root/output" }]);
  });

  it("lists the dashboard's cases folder when the record names none", async () => {
    const { probe } = await withBatches();
    act(() => probe.tabs.openBatch("X"));
    await settle();
    expect(fake.callsOf("list_cases")).toEqual([{ casesDir: "/dash/output" }]);
  });

  it("searches a list stored just before the selection", async () => {
    const { probe } = renderInFrame();
    act(() => {
      probe.batch.setBatches([{ name: "新批次", output_dir: "/out/新批次", cases_dir: "/c/新" }]);
      probe.tabs.openBatch("新批次");
    });
    await settle();
    expect(fake.callsOf("inspect_dashboard")).toEqual([{ output: "/out/新批次" }]);
  });

  it("empties the ticked folders on every selection, the same batch's included", async () => {
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    act(() => probe.batch.setCheckedFolders(new Set(["/cases/A/001"])));
    act(() => probe.batch.selectBatch("A"));
    expect(probe.batch.checkedFolders.size).toBe(0);
  });

  it("clears the batch's data for the overview and keeps the output folder", async () => {
    fake.on("pipeline_run_record", { status: "done", totals: { ok: 1, total: 1 } });
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    act(() => probe.batch.setCheckedFolders(new Set(["x"])));
    expect(probe.batch.runRecord).not.toBeNull();
    act(() => probe.tabs.openOverview());
    await settle();
    expect(probe.batch.currentBatch).toBeNull();
    expect(probe.batch.dashboard).toBeNull();
    expect(probe.batch.folders).toEqual([]);
    expect(probe.batch.checkedFolders.size).toBe(0);
    expect(probe.batch.runRecord).toBeNull();
    expect(probe.batch.output).toBe("/out/A");
  });

  it("tells of an interrupted run in the console", async () => {
    fake.on("pipeline_run_record", { status: "running", totals: { ok: 2, total: 5, pending: 3 } });
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    expect(probe.console.messages.map((m) => m.content)).toContain(
      "上次批处理被中断（完成 2/5），可点「一键继续」续跑未完成案件",
    );
  });
});

describe("refresh", () => {
  it("resolves to null and changes nothing before any batch was selected", async () => {
    const { probe } = await withBatches(A);
    let result: unknown = "unset";
    await act(async () => {
      result = await probe.batch.refresh();
    });
    expect(result).toBeNull();
    expect(fake.count("inspect_dashboard")).toBe(0);
  });

  it("keeps the new dashboard and the old folders when the case list fails", async () => {
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    fake.on("inspect_dashboard", { cases: [{ name: "新", party_id: "N" }] });
    fake.fail("list_cases", "读 cases_dir 失败: /cases/A 不是目录");
    let result: unknown = "unset";
    await act(async () => {
      result = await probe.batch.refresh();
    });
    expect(result).toBeNull();
    expect(probe.batch.dashboard).toEqual({ cases: [{ name: "新", party_id: "N" }] });
    expect(probe.batch.folders).toEqual(["/cases/A/001"]);
    const last = probe.console.messages.at(-1)!;
    expect(last).toMatchObject({
      role: "system",
      variant: "error",
      content: "[dashboard] 读 cases_dir 失败: /cases/A 不是目录",
    });
  });

  it("takes a dashboard answer that says it failed for a failure and keeps what is shown", async () => {
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    fake.on("inspect_dashboard", { ok: false, error: "输出目录不可读: /out/A" });
    // The folders are listed beside the dashboard's read; a failed read shows neither.
    fake.on("list_cases", ["/cases/A/999"]);
    let result: unknown = "unset";
    await act(async () => {
      result = await probe.batch.refresh();
    });
    expect(result).toBeNull();
    expect(probe.batch.dashboard).toEqual(dashboardOf("A"));
    expect(probe.batch.folders).toEqual(["/cases/A/001"]);
    expect(fake.count("list_cases")).toBe(2);
    expect(probe.console.messages.at(-1)).toMatchObject({
      role: "system",
      variant: "error",
      content: "[dashboard] 输出目录不可读: /out/A",
    });
  });

  it("drops a dashboard that answers after another batch was selected", async () => {
    const dashboards = fake.hold("inspect_dashboard");
    const { probe } = await withBatches(A, { ...B, output_dir: "/out/B" });
    act(() => probe.tabs.openBatch("A"));
    act(() => probe.tabs.openBatch("B"));
    await act(async () => dashboards.resolve(dashboardOf("A")));
    await settle();
    expect(probe.batch.dashboard).toBeNull();
    // Each batch's folders were listed beside its read; none is shown before its dashboard.
    expect(fake.callsOf("list_cases")).toEqual([{ casesDir: "/cases/A" }, { casesDir: "/cases/B" }]);
    expect(probe.batch.folders).toEqual([]);
    await act(async () => dashboards.resolve(dashboardOf("B")));
    await settle();
    expect(probe.batch.dashboard).toEqual(dashboardOf("B"));
    expect(probe.batch.folders).toEqual(["/cases/B/001"]);
  });

  it("drops a failure that answers after another batch was selected", async () => {
    const dashboards = fake.hold("inspect_dashboard");
    const { probe } = await withBatches(A, B);
    act(() => probe.tabs.openBatch("A"));
    act(() => probe.tabs.openBatch("B"));
    await act(async () => dashboards.reject("A 的错误"));
    await settle();
    expect(probe.console.messages.filter((m) => m.content.includes("A 的错误"))).toEqual([]);
  });
});

describe("the tabs select their batch", () => {
  it("reloads nothing when another tab of the selected batch is focused", async () => {
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    act(() => probe.tabs.openCase("A", "/cases/A/001"));
    act(() => probe.batch.setCheckedFolders(new Set(["/cases/A/001"])));
    act(() => probe.tabs.focus(probe.tabs.entries[1].key));
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);
    expect(probe.batch.checkedFolders.size).toBe(1);
  });

  it("titles a case tab with the dashboard's name for the folder, else the folder", async () => {
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    act(() => probe.tabs.openCase("A", "001A张三_HT1"));
    act(() => probe.tabs.openCase("A", "002无人"));
    expect(probe.tabs.entries.map((e) => e.title)).toEqual(["总览", "A", "A张三", "002无人"]);
    expect(probe.tabs.active).toMatchObject({ kind: "case", subtitle: "A", batchName: "A", folder: "002无人" });
  });

  it("selects the right neighbour's batch when the active tab closes, none for the overview", async () => {
    const { probe } = await withBatches(A, B);
    act(() => {
      probe.tabs.openBatch("A");
      probe.tabs.openBatch("B");
    });
    act(() => probe.tabs.focus(probe.tabs.entries[1].key));
    expect(probe.batch.currentBatch).toBe("A");
    act(() => probe.tabs.close(probe.tabs.activeKey));
    expect(probe.tabs.active.title).toBe("B");
    expect(probe.batch.currentBatch).toBe("B");
    act(() => probe.tabs.close(probe.tabs.activeKey));
    expect(probe.tabs.active.kind).toBe("overview");
    expect(probe.batch.currentBatch).toBeNull();
  });

  it("leaves the selection alone when an inactive tab or the overview is closed", async () => {
    const { probe } = await withBatches(A, B);
    act(() => {
      probe.tabs.openBatch("A");
      probe.tabs.openBatch("B");
    });
    act(() => probe.tabs.close(probe.tabs.entries[1].key));
    act(() => probe.tabs.close("overview"));
    expect(probe.tabs.entries.map((e) => e.title)).toEqual(["总览", "B"]);
    expect(probe.batch.currentBatch).toBe("B");
  });

  it.each([
    ["closeAllForBatch of the active batch", "A", (t: any) => t.closeAllForBatch("A"), null],
    ["closeAllForBatch of another batch", "A", (t: any) => t.closeAllForBatch("B"), "A"],
    [
      "closeOthers of an inactive tab",
      "A",
      (t: any) => t.closeOthers(t.entries.find((e: any) => e.title === "B").key),
      "B",
    ],
    ["closeOthers of the overview", "A", (t: any) => t.closeOthers("overview"), null],
    ["closeRight of a tab left of the active one", "B", (t: any) => t.closeRight(t.entries[1].key), "A"],
    ["closeRight of the overview", "B", (t: any) => t.closeRight("overview"), null],
  ])("%s selects as the active tab says", async (_what, activeTitle, op, selected) => {
    const { probe } = await withBatches(A, B);
    act(() => {
      probe.tabs.openBatch("A");
      probe.tabs.openBatch("B");
    });
    act(() => probe.tabs.focus(probe.tabs.entries.find((e) => e.title === activeTitle)!.key));
    act(() => op(probe.tabs));
    expect(probe.batch.currentBatch).toBe(selected);
    expect(probe.tabs.active.batchName).toBe(selected);
  });
});

describe("useTargetPartyIds", () => {
  it.each([
    ["the ticked folders' cases, in ticking order", ["002A李四", "001A张三"], "003", ["A-P2", "A-P1"]],
    ["the open case tab when no ticked folder joins a case", ["999无人"], "001A张三", ["A-P1"]],
    ["null with no case tab and no ticked case", ["999无人"], null, null],
    ["null for a case tab whose folder joins nothing", [], "999无人", null],
  ])("gives %s", async (_what, ticked, caseFolder, expected) => {
    fake.on("inspect_dashboard", {
      cases: [
        { name: "A张三", party_id: "A-P1" },
        { name: "A李四", party_id: "A-P2" },
      ],
    });
    const { probe } = await withBatches(A);
    act(() => probe.tabs.openBatch("A"));
    await settle();
    if (caseFolder) act(() => probe.tabs.openCase("A", caseFolder));
    act(() => probe.batch.setCheckedFolders(new Set(ticked)));
    expect(probe.targets).toEqual(expected);
  });
});

it("useTabs throws outside its provider", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  function Lonely() {
    useTabs();
    return null;
  }
  expect(() => render(<Lonely />)).toThrow("useTabs 须在 TabProvider 内使用");
});

it("useBatch throws outside its provider", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  function Lonely() {
    useBatch();
    return null;
  }
  expect(() => render(<Lonely />)).toThrow("useBatch 须在 BatchProvider 内使用");
});
