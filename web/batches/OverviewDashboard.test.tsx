import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { OverviewDashboard } from "./OverviewDashboard";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const statusLine = () => document.querySelector('[role="status"]');

const BATCHES: BatchRecord[] = [
  { name: "示例批次", output_dir: "/o/1", profile: "默认模板", pending: 2 },
  { name: "慢批次", output_dir: "/o/2" },
  { name: "坏批次", error: "配置无法读取", pending: 5 },
];

beforeEach(() => {
  fake
    .on("batch_progress_stats", (a: Args) =>
      a.batch === "示例批次"
        ? {
            case_count: 4,
            steps: { extract: 4, ocr: 1 },
            last_run: { started_at: "2025-03-01T08:05:09", totals: { ok: 3, total: 4, failed: 1 } },
          }
        : Promise.reject("统计失败"),
    )
    .on("inspect_dashboard", { cases: [] })
    .on("list_cases", [])
    .on("pipeline_run_record", null)
    .on("console_tail", []);
});

async function show(batches = BATCHES) {
  const frame = renderInFrame(<OverviewDashboard />);
  act(() => frame.probe.batch.setBatches(batches));
  await settle();
  return frame;
}

const card = (name: string) => screen.getAllByTestId("overview-card").find((c) => c.textContent?.includes(name))!;

describe("OverviewDashboard", () => {
  it("asks for every sound batch's statistics at once, and none for a broken one", async () => {
    const held = fake.hold("batch_progress_stats");
    await show();
    expect(fake.callsOf("batch_progress_stats")).toEqual([{ batch: "示例批次" }, { batch: "慢批次" }]);
    expect(held.waiting).toBe(2);
  });

  it("shows the totals, and each card's lines once every answer is in", async () => {
    await show();
    expect(screen.getByText("我的案卷")).toBeInTheDocument();
    expect(screen.getByText("3 个批次 · 4 个已合帙案件 · 2 项待确认")).toBeInTheDocument();
    const sample = card("示例批次");
    expect(sample).toHaveTextContent("默认模板");
    expect(sample.textContent).toContain("4 个案件\u3000⚠ 2 待确认");
    expect(within(sample).getByTitle("提取：4/4")).toHaveClass("overview-step", "full");
    expect(within(sample).getByTitle("拆分：1/4")).toHaveClass("overview-step", "part");
    expect(sample.textContent).toContain("上次 03-01 08:05\u3000完成 3/4\u3000失败 1");
    expect(card("慢批次")).toHaveTextContent("统计中…");
    expect(card("慢批次").querySelector(".overview-step")).toBeNull();
  });

  it("shows a broken batch as broken, without opening it", async () => {
    await show();
    const broken = card("坏批次");
    expect(broken).toHaveClass("overview-card-error");
    expect(broken).toHaveTextContent("损坏：配置无法读取");
    expect(broken).not.toHaveTextContent("统计中…");
    expect(within(broken).getByRole("button", { name: "打开" })).toBeDisabled();
  });

  it("opens a batch's tab from its card", async () => {
    const { probe } = await show();
    fireEvent.click(within(card("示例批次")).getByRole("button", { name: "打开" }));
    expect(probe.tabs.active).toMatchObject({ kind: "batch", title: "示例批次" });
    expect(probe.batch.currentBatch).toBe("示例批次");
  });

  it("drops the answers for a list that was replaced meanwhile", async () => {
    const held = fake.hold("batch_progress_stats");
    const { probe } = await show([{ name: "A" }]);
    act(() => probe.batch.setBatches([{ name: "B" }]));
    await act(async () => held.resolve({ case_count: 9 }));
    await act(async () => held.resolve({ case_count: 2 }));
    await settle();
    expect(screen.getByText("1 个批次 · 2 个已合帙案件")).toBeInTheDocument();
  });

  it("says how to begin when there is no batch", async () => {
    await show([]);
    expect(
      screen.getByText("暂无批次。请在左侧「自动接入」或「+」新建批次，接入资产包后在此总览全部资产。"),
    ).toHaveClass("empty");
  });

  it("manages the batches: a delete there reloads the list and closes the batch's tabs", async () => {
    fake
      .on("delete_batch", { ok: true, name: "慢批次", deleted_rules: [], deleted_output: null })
      .on("list_batches", { ok: true, batches: [BATCHES[0], BATCHES[2]] });
    const { probe } = await show();
    act(() => probe.tabs.openBatch("慢批次"));
    act(() => probe.tabs.openOverview());
    await settle();
    fireEvent.click(screen.getByText("管理批次", { selector: "button" }));
    const manager = screen.getByTestId("batch-manager");
    expect(manager.querySelector(".batch-mgmt-row.current")).toBeNull();
    const row = manager.querySelector('[data-batch="慢批次"]') as HTMLElement;
    fireEvent.click(within(row).getByText("删除", { selector: "button" }));
    fireEvent.click(screen.getByText("确认删除", { selector: "button" }));
    await settle();
    expect(probe.batch.batches.map((b) => b.name)).toEqual(["示例批次", "坏批次"]);
    expect(probe.tabs.entries.map((t) => t.key)).toEqual(["overview"]);
    expect(probe.tabs.active.kind).toBe("overview");
    expect(statusLine()).toHaveTextContent("批次「慢批次」已删除配置");
  });

  it("says so when the list cannot be read again after a delete", async () => {
    fake
      .on("delete_batch", { ok: true, name: "慢批次", deleted_rules: [], deleted_output: null })
      .on("list_batches", { ok: false, error: "批次库格式错误: /p/batches.json" });
    const { probe } = await show();
    fireEvent.click(screen.getByText("管理批次", { selector: "button" }));
    const row = screen.getByTestId("batch-manager").querySelector('[data-batch="慢批次"]') as HTMLElement;
    fireEvent.click(within(row).getByText("删除", { selector: "button" }));
    fireEvent.click(screen.getByText("确认删除", { selector: "button" }));
    await settle();
    expect(statusLine()).toHaveTextContent(
      "批次「慢批次」已删除配置（批次列表刷新失败：批次库格式错误: /p/batches.json）",
    );
    expect(probe.batch.batches).toHaveLength(3);
  });
});
