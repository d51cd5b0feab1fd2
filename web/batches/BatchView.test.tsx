import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { RunRecord } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { BatchView } from "./BatchView";
import { progressMatrix, runRecordTitle } from "./batchViewRules";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const RECORD: RunRecord = {
  status: "finished",
  mode: "full",
  started_at: "2025-03-01T08:05:09.123",
  totals: { ok: 3, total: 4, failed: 1, pending: 0 },
  cases: { 王五_HT2023003: { status: "failed" } },
  error_groups: [
    { step: "complaint", count: 1, error: "模拟失败：complaint 步骤处理出错", folders_sample: ["王五_HT2023003", "x"] },
    { step: "", count: 2, error: "超时" },
    { step: "ocr", count: 1, error: "空", folders_sample: [] },
  ],
};

beforeEach(() => {
  fake
    .on("batch_progress_stats", { case_count: 7, steps: { extract: 7, ocr: 3, complaint: 0 } })
    .on("inspect_dashboard", { cases: [{ name: "王五", party_id: "P3" }] })
    .on("list_cases", ["王五_HT2023003"])
    // Every answer is a new object, as one read from the wire.
    .on("pipeline_run_record", () => structuredClone(RECORD))
    .on("console_tail", [])
    .on("console_append", null);
});

async function show(name = "示例批次") {
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches([{ name, output_dir: "/o", cases_dir: "/c" }]));
  act(() => frame.probe.tabs.openBatch(name));
  frame.rerender(<BatchView entry={frame.probe.tabs.active} onOpenFilingSettings={() => {}} />);
  await settle();
  return frame;
}

describe("the progress matrix", () => {
  it("shows each step's count of the batch's cases, with bars to the nearest percent", async () => {
    await show();
    const matrix = screen.getByTestId("progress-matrix");
    expect(matrix.querySelector(".batch-progress-title")?.textContent).toBe("资产进度\u30007 个案件");
    const cells = [...matrix.querySelectorAll(".batch-progress-cell")];
    expect(cells.map((c) => c.querySelector(".batch-progress-label")?.textContent)).toEqual([
      "提取",
      "拆分",
      "管辖",
      "起诉状",
      "证据目录",
      "质检",
    ]);
    expect(cells.map((c) => c.querySelector(".batch-progress-ratio")?.textContent)).toEqual([
      "7/7",
      "3/7",
      "0/7",
      "0/7",
      "0/7",
      "0/7",
    ]);
    expect(cells.map((c) => (c.querySelector(".progress-fill") as HTMLElement).style.width)).toEqual([
      "100%",
      "43%",
      "0%",
      "0%",
      "0%",
      "0%",
    ]);
  });

  it.each([
    [{ case_count: 0, steps: {} }, ["0/0", 0]],
    [{ case_count: 8, steps: { extract: 1 } }, ["1/8", 13]],
    [{ case_count: 3, steps: { extract: 2 } }, ["2/3", 67]],
    [{ case_count: 200, steps: { extract: 1 } }, ["1/200", 1]],
  ])("rounds %j as %j", (stats, [ratio, percent]) => {
    expect(progressMatrix(stats)[0]).toMatchObject({ ratio, percent });
  });

  it("is hidden when the statistics fail", async () => {
    fake.fail("batch_progress_stats", "读不到");
    await show();
    expect(screen.queryByTestId("progress-matrix")).toBeNull();
  });

  it("asks for a batch just selected beside its run record, and not again when the record arrives", async () => {
    const record = fake.hold("pipeline_run_record");
    await show();
    expect(fake.callsOf("batch_progress_stats")).toEqual([{ batch: "示例批次" }]);
    await act(async () => record.resolve(null));
    await settle();
    expect(fake.callsOf("batch_progress_stats")).toEqual([{ batch: "示例批次" }]);
    expect(screen.getByTestId("progress-matrix")).toBeInTheDocument();
  });

  it("asks again when the run record is replaced, and drops an answer asked for earlier", async () => {
    const { probe } = await show();
    // Once when shown, beside the batch's record: not again once it arrived.
    expect(fake.callsOf("batch_progress_stats")).toEqual([{ batch: "示例批次" }]);
    const stats = fake.hold("batch_progress_stats");
    act(() => probe.batch.refreshRunRecord("示例批次"));
    await settle();
    act(() => probe.batch.refreshRunRecord("示例批次"));
    await settle();
    expect(stats.waiting).toBe(2);
    await act(async () => stats.resolve({ case_count: 1, steps: { extract: 1 } }));
    await act(async () => stats.resolve({ case_count: 2, steps: { extract: 1 } }));
    await settle();
    expect(document.querySelector(".batch-progress-title")?.textContent).toBe("资产进度\u30002 个案件");
  });

  it("follows the dashboard while a run is under way, and is asked once at its end", async () => {
    fake.on("account_status", { ok: true, logged_in: true });
    const pipeline = fake.hold("run_pipeline");
    const { probe } = await show();
    const asked = fake.count("batch_progress_stats");
    await act(async () => void probe.batch.handleRunAll());
    await settle();
    expect(fake.count("batch_progress_stats")).toBe(asked);
    fake.on("batch_progress_stats", { case_count: 7, steps: { extract: 7, ocr: 5 } });
    fake.on("inspect_dashboard", () => ({ cases: [{ name: "王五", party_id: "P3", has_index: true }] }));
    act(() => probe.batch.handleAtomLogLine('CASE_DONE {"party_id":"P3"}'));
    await until(() => expect(fake.count("batch_progress_stats")).toBe(asked + 1));
    const ocr = () => document.querySelector('[data-step="ocr"] .batch-progress-ratio')?.textContent;
    expect(ocr()).toBe("5/7");
    fake.on("inspect_dashboard", () => ({
      cases: [{ name: "王五", party_id: "P3", has_index: true, has_docx: true }],
    }));
    await act(async () => pipeline.resolve({ ok: true }));
    await until(() => expect(fake.count("pipeline_run_record")).toBe(2));
    await settle();
    expect(fake.count("batch_progress_stats")).toBe(asked + 2);
  });

  it("shares the load of the batch it has just selected", async () => {
    const dashboard = fake.hold("inspect_dashboard");
    await show();
    expect(dashboard.waiting).toBe(1);
    await act(async () => dashboard.resolve({ cases: [{ name: "王五", party_id: "P3" }] }));
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);
    expect(fake.count("list_cases")).toBe(1);
  });

  it("reloads the dashboard of its batch when brought to the front again", async () => {
    const frame = await show();
    expect(fake.count("inspect_dashboard")).toBe(1);
    frame.rerender(null);
    frame.rerender(<BatchView entry={frame.probe.tabs.active} onOpenFilingSettings={() => {}} />);
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(2);
    expect(fake.count("list_cases")).toBe(2);
  });
});

describe("the last run", () => {
  it("reads its start, mode and counts", async () => {
    await show();
    expect(screen.getByTestId("run-record").querySelector(".run-record-title")?.textContent).toBe(
      "上次运行\u30002025-03-01 08:05:09\u3000模式 full\u3000完成 3/4\u3000失败 1",
    );
  });

  it.each([
    [{}, "上次运行\u3000\u3000模式 \u3000完成 0/0\u3000失败 0"],
    [{ started_at: "2025-03-01", totals: { ok: 2 } }, "上次运行\u30002025-03-01\u3000模式 \u3000完成 2/0\u3000失败 0"],
  ])("shows missing values of %j as nothing or 0", (record, title) => {
    expect(runRecordTitle(record)).toBe(title);
  });

  it("has one button per failure group; a click opens the first sample case", async () => {
    const { probe } = await show();
    const groups = screen.getAllByRole("button").filter((b) => b.classList.contains("run-record-error"));
    expect(groups.map((g) => g.textContent)).toEqual([
      "complaint ×1：模拟失败：complaint 步骤处理出错",
      "- ×2：超时",
      "ocr ×1：空",
    ]);
    expect(groups[0]).toHaveAttribute("title", "王五_HT2023003\nx");
    expect(groups[1]).not.toHaveAttribute("title");
    fireEvent.click(groups[2]);
    expect(probe.tabs.entries).toHaveLength(2);
    fireEvent.click(groups[0]);
    expect(probe.tabs.active).toMatchObject({ kind: "case", batchName: "示例批次", folder: "王五_HT2023003" });
  });

  it.each([
    ["without groups", { ...RECORD, error_groups: undefined }],
    ["with an empty list", { ...RECORD, error_groups: [] }],
  ])("shows no buttons %s", async (_what, record) => {
    fake.on("pipeline_run_record", record);
    await show();
    expect(screen.getByTestId("run-record").querySelectorAll("button")).toHaveLength(0);
  });

  it("is absent without a run record", async () => {
    fake.on("pipeline_run_record", null);
    await show();
    expect(screen.queryByTestId("run-record")).toBeNull();
  });
});

describe("the run controls", () => {
  it("open the backfill dialog afresh for the batch, and close it", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "回填盖章扫描件…" }));
    expect(screen.getByTestId("backfill-dialog")).toHaveTextContent("回填盖章扫描件\u3000·\u3000示例批次", {
      normalizeWhitespace: false,
    });
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByTestId("backfill-dialog")).toBeNull();
  });

  it("run the batch from the view, and offer what the record leaves", async () => {
    fake.on("account_status", { ok: true, logged_in: true }).on("run_pipeline", (a: Args) => ({ ok: true, a }));
    await show();
    expect(screen.getByRole("button", { name: "只跑失败（1）" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "回填盖章扫描件…" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "只跑失败（1）" }));
    await settle();
    expect(fake.callsOf("run_pipeline")).toEqual([
      {
        batch: "示例批次",
        start: "extract",
        limit: null,
        onlyFolder: null,
        end: null,
        foldersJson: '["王五_HT2023003"]',
        resume: null,
      },
    ]);
  });
});

describe("the filing panel", () => {
  it("gets the checked cases' identifiers, every case's, and writes its lines to the console", async () => {
    fake
      .on("inspect_dashboard", {
        cases: [
          { name: "王五", party_id: "P3" },
          { name: "赵六", party_id: "" },
          { name: "孙七", party_id: "P7" },
        ],
      })
      .on("list_cases", ["王五_HT2023003", "赵六_1", "孙七_2", "无名_3"])
      .on("court_rpa_get_config", {})
      .on("court_rpa_file_batch", { success: 2, failed: 0, skipped: 0 });
    const { probe } = await show();
    act(() => probe.batch.setCheckedFolders(new Set(["王五_HT2023003", "赵六_1", "无名_3"])));
    const panel = screen.getByTestId("filing-panel");
    expect(panel).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "立当前案" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "立选中（1）" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "立本批次" }));
    await settle();
    expect(fake.callsOf("court_rpa_file_batch").map((a) => a.foldersJson)).toEqual(['["P3"]', '["P3","P7"]']);
    expect(probe.console.messages.map((m) => `${m.role}|${m.variant}|${m.content}`)).toContain(
      "system|success|RPA 批量立案：成功 2，失败 0，预检拦截 0",
    );
  });
});
