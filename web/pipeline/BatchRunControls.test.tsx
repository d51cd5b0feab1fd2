import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { RunRecord } from "../app";
import { BatchRunControls, type BatchRunControlsProps } from "./BatchRunControls";

function controls(over: Partial<BatchRunControlsProps> = {}) {
  const props: BatchRunControlsProps = {
    batchRunning: false,
    batchPaused: false,
    progress: null,
    runRecord: null,
    onRunAll: vi.fn(),
    onPause: vi.fn(),
    onResume: vi.fn(),
    onStop: vi.fn(),
    onRunSelected: vi.fn(),
    onResumeRun: vi.fn(),
    onRunFailed: vi.fn(),
    ...over,
  };
  render(<BatchRunControls {...props} />);
  return props;
}

const buttons = () => screen.getAllByRole("button").map((b) => b.textContent);

describe("BatchRunControls", () => {
  it.each<[string, Partial<BatchRunControlsProps>, string[]]>([
    ["idle without a record", {}, ["一键跑全部"]],
    [
      "a record with pending and failed cases, two ticked",
      { runRecord: { totals: { pending: 2, failed: 1 } }, selectedCount: 2 },
      ["一键跑全部", "一键继续（余 3）", "只跑失败（1）", "跑选中（2）"],
    ],
    ["a record without counts", { runRecord: { totals: {} } as RunRecord }, ["一键跑全部"]],
    ["a finished record without failures", { runRecord: { totals: { ok: 4, total: 4 } } }, ["一键跑全部"]],
    ["running", { batchRunning: true, runRecord: { totals: { pending: 2 } } }, ["一键跑全部运行中", "暂停", "停止"]],
    ["paused", { batchRunning: true, batchPaused: true }, ["一键跑全部运行中", "继续", "停止"]],
    [
      "with the two dialog openers",
      { onBackfill: vi.fn(), onAddSharedFiles: vi.fn() },
      ["一键跑全部", "回填盖章扫描件…", "添加共享文件…"],
    ],
    [
      "offers without their callbacks",
      { runRecord: { totals: { failed: 1 } }, selectedCount: 1, onResumeRun: undefined, onRunFailed: undefined },
      ["一键跑全部", "跑选中（1）"],
    ],
  ])("%s", (_what, over, shown) => {
    controls(over);
    expect(buttons()).toEqual(shown);
  });

  it("holds the run and dialog buttons during a run, and calls each callback", () => {
    const p = controls({ batchRunning: true, onBackfill: vi.fn(), onAddSharedFiles: vi.fn() });
    expect(screen.getByRole("button", { name: /一键跑全部/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: "回填盖章扫描件…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "添加共享文件…" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "暂停" }));
    fireEvent.click(screen.getByRole("button", { name: "停止" }));
    expect(p.onPause).toHaveBeenCalledTimes(1);
    expect(p.onStop).toHaveBeenCalledTimes(1);
  });

  it("starts the whole batch with no argument", () => {
    const p = controls();
    fireEvent.click(screen.getByRole("button", { name: "一键跑全部" }));
    expect(p.onRunAll).toHaveBeenCalledWith();
  });

  it.each([
    [false, "批量处理中：2 / 4 — 李四_HT2023002（ocr）", false],
    [true, "已暂停：2 / 4 — 李四_HT2023002（ocr）", true],
  ])("shows the progress (paused %s)", (batchPaused, line, pausedClass) => {
    controls({
      batchRunning: true,
      batchPaused,
      progress: { current: 2, total: 4, folder: "李四_HT2023002", step: "ocr" },
    });
    const progress = screen.getByText(line);
    expect(progress).toHaveClass("pipeline-progress");
    expect(progress.classList.contains("paused")).toBe(pausedClass);
  });

  it("shows a progress line also when no run was started here", () => {
    controls({ progress: { current: 1, total: 9 } });
    expect(screen.getByText("批量处理中：1 / 9 — （）")).toBeInTheDocument();
  });
});
