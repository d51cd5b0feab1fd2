import { act, screen } from "@testing-library/react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBatch, useConsoleActions } from "../app";
import { fake, type Args, type Held } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { CaseList } from "./CaseList";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The case list fed from the batch state, and the console following the
// selected batch, as the page's layout wires them.
function Wired() {
  const { currentBatch, folders, dashboard, checkedFolders } = useBatch();
  const { setActiveBatch } = useConsoleActions();
  useEffect(() => setActiveBatch(currentBatch), [currentBatch, setActiveBatch]);
  return (
    <CaseList
      folders={folders}
      cases={dashboard?.cases ?? []}
      selectedFolder={null}
      onSelect={() => {}}
      hasBatch={currentBatch !== null}
      batch={currentBatch}
      checkedFolders={checkedFolders}
      onChanged={() => {}}
    />
  );
}

const caseOf = (batch: string) => ({ name: batch + "张三", party_id: batch + "-P1", has_index: true });
const rows = () => screen.queryAllByRole("listitem").map((r) => r.getAttribute("data-folder"));
const emptyLine = () => document.querySelector(".case-list-empty")?.textContent;

beforeEach(() => {
  fake
    .on("inspect_dashboard", (a: Args) => ({ cases: [caseOf(String(a.output).slice(-1))] }))
    .on("list_cases", (a: Args) => [String(a.casesDir).slice(-1) + "张三_HT1"])
    .on("pipeline_run_record", null)
    .on("caselist_list_aliases", { ok: true, aliases: {} })
    .on("console_tail", (a: Args) => [
      { id: "1-0", role: "system", content: a.batch + " 的旧行", variant: "log", ts: 1 },
    ])
    .on("console_append", null);
});

async function onBatchA() {
  const frame = renderInFrame(<Wired />);
  act(() =>
    frame.probe.batch.setBatches([
      { name: "A", output_dir: "/out/A", cases_dir: "/cases/A" },
      { name: "B", output_dir: "/out/B", cases_dir: "/cases/B" },
    ]),
  );
  act(() => frame.probe.tabs.openBatch("A"));
  await until(() => expect(rows()).toEqual(["A张三_HT1"]));
  await until(() => expect(frame.probe.console.messages.map((m) => m.content)).toEqual(["A 的旧行"]));
  return frame;
}

describe("a batch switch", () => {
  it("empties the dashboard, the case rows and the console at once, and says the list is loading", async () => {
    const { probe } = await onBatchA();
    const dashboards = fake.hold("inspect_dashboard");
    const lists = fake.hold("list_cases");
    const tails = fake.hold("console_tail");
    act(() => probe.tabs.openBatch("B"));
    expect(probe.batch.dashboard).toBeNull();
    expect(probe.batch.folders).toEqual([]);
    expect(rows()).toEqual([]);
    expect(emptyLine()).toBe("加载中…");
    expect(probe.console.messages).toEqual([]);
    expect(probe.batch.visibleFolders).toEqual([]);
    // Its dashboard alone is not yet its list.
    await act(async () => dashboards.resolve({ cases: [caseOf("B")] }));
    expect(emptyLine()).toBe("加载中…");
    await act(async () => lists.resolve([]));
    expect(emptyLine()).toBe("该批次暂无案件目录");
    await act(async () => tails.resolve([]));
    expect(probe.console.messages).toEqual([]);
  });

  it.each<[string, (lists: Held) => void, () => void]>([
    ["answered", (lists) => lists.resolve(["B张三_HT1"]), () => expect(rows()).toEqual(["B张三_HT1"])],
    [
      "failed",
      (lists) => lists.reject("读 cases_dir 失败: /cases/B"),
      () => expect(emptyLine()).toBe("该批次暂无案件目录"),
    ],
  ])("stops saying the list loads once its folders are %s", async (_what, answer, shown) => {
    const { probe } = await onBatchA();
    const lists = fake.hold("list_cases");
    act(() => probe.tabs.openBatch("B"));
    await until(() => expect(lists.waiting).toBe(1));
    await act(async () => answer(lists));
    expect(probe.batch.loadingBatch).toBeNull();
    shown();
  });

  it("drops the answers for the batch before that come after the switch", async () => {
    const { probe } = await onBatchA();
    const lists = fake.hold("list_cases");
    const tails = fake.hold("console_tail");
    act(() => void probe.batch.refresh());
    await until(() => expect(lists.waiting).toBe(1));
    act(() => probe.tabs.openBatch("B"));
    await until(() => expect(lists.waiting).toBe(2));
    await act(async () => lists.resolve(["A张三_HT1", "A李四_HT2"]));
    expect(rows()).toEqual([]);
    expect(emptyLine()).toBe("加载中…");
    await act(async () => lists.resolve(["B张三_HT1"]));
    expect(rows()).toEqual(["B张三_HT1"]);
    expect(screen.queryByText(/A张三/)).toBeNull();
    await act(async () => tails.resolve([{ id: "2-0", role: "system", content: "B 的旧行", variant: "log", ts: 2 }]));
    expect(probe.console.messages.map((m) => m.content)).toEqual(["B 的旧行"]);
  });

  it("keeps what is appended after it in view behind the log's lines, and writes it to the log once, after the read", async () => {
    const { probe } = await onBatchA();
    await until(() => expect(fake.count("console_tail")).toBe(1));
    const tails = fake.hold("console_tail");
    act(() => probe.tabs.openBatch("B"));
    act(() => probe.console.appendMessage("system", "B 的新消息", "success"));
    expect(probe.console.messages.map((m) => m.content)).toEqual(["B 的新消息"]);
    await settle();
    expect(fake.callsOf("console_append")).toEqual([]);
    await act(async () => tails.resolve([{ id: "2-0", role: "system", content: "B 的旧行", variant: "log", ts: 2 }]));
    expect(probe.console.messages.map((m) => m.content)).toEqual(["B 的旧行", "B 的新消息"]);
    await until(() => expect(fake.count("console_append")).toBe(1));
    const written = fake.callsOf("console_append").map((a) => [a.batch, JSON.parse(String(a.linesJson)).length]);
    expect(written).toEqual([["B", 1]]);
  });
});
