import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../testing/fakeBridge";
import { renderInFrame, type FrameProbe } from "../testing/frame";
import { settle } from "../testing/until";
import type { CaseStep } from "./caseStep";
import { RUN_STATE_DRAW_MS } from "./drawGate";
import type { BatchRecord } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

const A: BatchRecord = { name: "A", output_dir: "/out/A", cases_dir: "/cases/A" };
const B: BatchRecord = { name: "B", output_dir: "/out/B", cases_dir: "/cases/B" };
const LOGGED_IN = { ok: true, logged_in: true };

beforeEach(() => {
  fake
    .on("account_status", LOGGED_IN)
    .on("inspect_dashboard", (a: Args) => ({ cases: [{ name: "张三", party_id: "P1" }], config: { output: a.output } }))
    .on("list_cases", ["001张三", "002李四"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null)
    .on("run_pipeline", { ok: true, total: 2, success: 2, failed: 0 })
    .on("pause_pipeline", null)
    .on("resume_pipeline", null)
    .on("stop_pipeline", null);
});

async function inBatch(name: string | null = "A", onSessionDead = () => {}) {
  const frame = renderInFrame(null, "/root", onSessionDead);
  act(() => frame.probe.batch.setBatches([A, B]));
  if (name) act(() => frame.probe.tabs.openBatch(name));
  await settle();
  fake.calls.length = 0;
  return frame;
}

const lines = (probe: FrameProbe) => probe.console.messages.map((m) => [m.content, m.variant]);

/** Runs an operation to its end inside act, letting every reply land. */
async function ends(op: () => Promise<unknown>) {
  await act(async () => {
    await op();
  });
  await settle();
}

describe("the guards of a whole-batch run", () => {
  it("refuses a second run silently while one is under way, and a run during a step", async () => {
    const { probe } = await inBatch();
    const pipeline = fake.hold("run_pipeline");
    await act(async () => void probe.batch.handleRunAll());
    await settle();
    expect(probe.batch.batchRunning).toBe(true);
    const before = probe.console.messages.length;
    await ends(() => probe.batch.handleResumeRun());
    expect(fake.count("run_pipeline")).toBe(1);
    expect(probe.console.messages.length).toBe(before);
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();

    const step = fake.hold("run_ocr");
    await act(async () => void probe.batch.handleRun("ocr", "001张三", "P1"));
    await settle();
    expect(probe.batch.running).toBe("ocr");
    await ends(() => probe.batch.handleRunAll());
    expect(fake.count("run_pipeline")).toBe(1);
    await act(async () => step.resolve({ ok: true }));
  });

  it("refuses two clicks in one event while the login is checked", async () => {
    const { probe } = await inBatch();
    const status = fake.hold("account_status");
    act(() => {
      void probe.batch.handleRunAll();
      void probe.batch.handleRunAll();
    });
    expect(status.waiting).toBe(1);
    await act(async () => status.resolve(LOGGED_IN));
    await settle();
    expect(fake.count("run_pipeline")).toBe(1);
  });

  it("asks for a batch first when none is selected", async () => {
    const { probe } = await inBatch(null);
    await ends(() => probe.batch.handleRunAll(5));
    expect(lines(probe)).toEqual([["请先选择一个批次再运行", "error"]]);
    expect(fake.count("account_status")).toBe(0);
  });

  it("starts nothing and says nothing for an empty folder list", async () => {
    const { probe } = await inBatch();
    await ends(() => probe.batch.handleRunSelected());
    fake.on("pipeline_run_record", { cases: { x: { status: "ok" } }, totals: { failed: 1 } });
    act(() => probe.batch.refreshRunRecord("A"));
    await settle();
    await ends(() => probe.batch.handleRunFailedCases());
    expect(fake.count("run_pipeline")).toBe(0);
    expect(fake.count("account_status")).toBe(0);
    expect(lines(probe)).toEqual([]);
  });

  it("hands a dead login to the login screen and starts nothing", async () => {
    const dead = vi.fn();
    const { probe } = await inBatch("A", dead);
    fake.on("account_status", { ok: true, logged_in: false });
    await ends(() => probe.batch.handleRunAll());
    await ends(() => probe.batch.handleRun("extract", "001张三", null));
    expect(dead).toHaveBeenCalledTimes(2);
    expect(fake.count("run_pipeline")).toBe(0);
    expect(fake.count("run_extract")).toBe(0);
    expect(probe.batch.batchRunning).toBe(false);
  });

  it("lets the run go ahead when the account check itself fails", async () => {
    const { probe } = await inBatch();
    fake.fail("account_status", "连接失败");
    await ends(() => probe.batch.handleRunAll());
    expect(fake.count("run_pipeline")).toBe(1);
  });
});

describe("whole-batch runs", () => {
  it("runs the whole batch with no option, says so, and reloads after", async () => {
    const { probe } = await inBatch();
    await ends(() => probe.batch.handleRunAll());
    expect(fake.callsOf("run_pipeline")).toEqual([
      { batch: "A", start: "extract", limit: null, onlyFolder: null, end: null, foldersJson: null, resume: null },
    ]);
    expect(lines(probe)).toEqual([
      ["批量处理：A", "default"],
      ["批量处理完成", "success"],
    ]);
    expect(fake.callsOf("inspect_dashboard")).toEqual([{ output: "/out/A" }]);
    expect(fake.callsOf("pipeline_run_record")).toEqual([{ batch: "A" }]);
    expect(probe.batch.batchRunning).toBe(false);
  });

  it.each<[string, (p: FrameProbe) => Promise<unknown>, string, Args]>([
    ["the current case", (p) => p.batch.handleRunCurrent("001张三"), "处理当前案件：A", { onlyFolder: "001张三" }],
    [
      "the ticked cases in ticking order",
      (p) => p.batch.handleRunSelected(),
      "跑选中案件：A（2 个案件）",
      { foldersJson: '["002李四","001张三"]' },
    ],
    [
      "the failed cases of the record",
      (p) => p.batch.handleRunFailedCases(),
      "重跑失败案件：A（1 个案件）",
      { foldersJson: '["002李四"]' },
    ],
    ["from the run record", (p) => p.batch.handleResumeRun(), "断点续跑：A", { resume: true }],
  ])("runs %s", async (_what, op, start, args) => {
    fake.on("pipeline_run_record", { cases: { "001张三": { status: "ok" }, "002李四": { status: "failed" } } });
    const { probe } = await inBatch();
    act(() => probe.batch.setCheckedFolders(new Set(["002李四", "001张三"])));
    await ends(() => op(probe));
    expect(fake.callsOf("run_pipeline")[0]).toMatchObject(args);
    expect(lines(probe)[0]).toEqual([start, "default"]);
  });

  it("does nothing for the current case without a folder", async () => {
    const { probe } = await inBatch();
    await ends(() => probe.batch.handleRunCurrent(null));
    expect(fake.count("account_status")).toBe(0);
  });

  it("tells a stopped run apart from a failed one, and hints at an interrupted record", async () => {
    const { probe } = await inBatch();
    fake.fail("run_pipeline", "已停止");
    fake.on("pipeline_run_record", { status: "running", totals: { ok: 1, total: 4, pending: 3 } });
    await ends(() => probe.batch.handleRunAll());
    fake.fail("run_pipeline", "pipeline 退出码 1");
    await ends(() => probe.batch.handleRunAll(-2));
    expect(lines(probe)).toEqual([
      ["批量处理：A", "default"],
      ["批量处理已停止", "default"],
      ["上次批处理被中断（完成 1/4），可点「一键继续」续跑未完成案件", "default"],
      ["批量处理：A（限 -2 个）", "default"],
      ["[批量错误] pipeline 退出码 1", "error"],
      ["上次批处理被中断（完成 1/4），可点「一键继续」续跑未完成案件", "default"],
    ]);
    expect(probe.batch.batchRunning).toBe(false);
  });
});

describe("pause, continue and stop", () => {
  it("go to the running batch's output folder after a switch to another batch", async () => {
    const { probe } = await inBatch("A");
    const pipeline = fake.hold("run_pipeline");
    await act(async () => void probe.batch.handleRunAll());
    await settle();
    act(() => probe.tabs.openBatch("B"));
    await settle();
    expect(probe.batch.output).toBe("/out/B");
    await ends(() => probe.batch.handlePausePipeline());
    expect(probe.batch.batchPaused).toBe(true);
    await ends(() => probe.batch.handlePausePipeline());
    await ends(() => probe.batch.handleResumePipeline());
    expect(probe.batch.batchPaused).toBe(false);
    await ends(() => probe.batch.handleStopPipeline());
    expect(fake.callsOf("pause_pipeline")).toEqual([{ output: "/out/A" }]);
    expect(fake.callsOf("resume_pipeline")).toEqual([{ output: "/out/A" }]);
    expect(fake.count("stop_pipeline")).toBe(1);
    await act(async () => pipeline.reject("已停止"));
  });

  it("do nothing without a run, and continue nothing that is not paused", async () => {
    const { probe } = await inBatch();
    await ends(() => probe.batch.handlePausePipeline());
    await ends(() => probe.batch.handleResumePipeline());
    await ends(() => probe.batch.handleStopPipeline());
    expect(fake.count("pause_pipeline") + fake.count("resume_pipeline") + fake.count("stop_pipeline")).toBe(0);
  });

  it("report their failures in the console", async () => {
    const { probe } = await inBatch();
    const pipeline = fake.hold("run_pipeline");
    await act(async () => void probe.batch.handleRunAll());
    fake.fail("pause_pipeline", "创建暂停标志失败: 只读").fail("stop_pipeline", "停止信号发送失败");
    await ends(() => probe.batch.handlePausePipeline());
    await ends(() => probe.batch.handleStopPipeline());
    expect(probe.batch.batchPaused).toBe(false);
    expect(lines(probe).slice(1)).toEqual([
      ["[暂停失败] 创建暂停标志失败: 只读", "error"],
      ["[停止失败] 停止信号发送失败", "error"],
    ]);
    await act(async () => pipeline.resolve({ ok: true }));
  });
});

describe("the run record", () => {
  it("of a run that ends after a switch is dropped, so the failures rerun are the selected batch's", async () => {
    fake.on("pipeline_run_record", (a: Args) =>
      a.batch === "A" ? { cases: { A的失败: { status: "failed" } } } : { cases: { B的失败: { status: "failed" } } },
    );
    const { probe } = await inBatch("A");
    const pipeline = fake.hold("run_pipeline");
    await act(async () => void probe.batch.handleRunAll());
    act(() => probe.tabs.openBatch("B"));
    await settle();
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();
    expect(fake.callsOf("pipeline_run_record")).toEqual([{ batch: "B" }, { batch: "A" }]);
    expect(probe.batch.runRecord).toEqual({ cases: { B的失败: { status: "failed" } } });

    fake.on("run_pipeline", { ok: true });
    await ends(() => probe.batch.handleRunFailedCases());
    expect(fake.callsOf("run_pipeline").at(-1)).toMatchObject({ batch: "B", foldersJson: '["B的失败"]' });
  });

  it("of the batch left behind is not shown while the new one's is on its way", async () => {
    fake.on("pipeline_run_record", { cases: { x: { status: "failed" } } });
    const { probe } = await inBatch("A");
    expect(probe.batch.runRecord).not.toBeNull();
    const record = fake.hold("pipeline_run_record");
    act(() => probe.tabs.openBatch("B"));
    expect(probe.batch.runRecord).toBeNull();
    await ends(() => probe.batch.handleRunFailedCases());
    expect(fake.count("run_pipeline")).toBe(0);
    await act(async () => record.resolve({ cases: {} }));
  });
});

describe("a single-case step", () => {
  it.each<[CaseStep, string, Args]>([
    ["extract", "run_extract", { folder: "001张三", batch: "A" }],
    ["ocr", "run_ocr", { folder: "001张三", partyId: "P1", batch: "A" }],
    ["jurisdiction", "run_jurisdiction", { partyId: "P1", batch: "A" }],
    ["complaint", "run_complaint", { partyId: "P1", batch: "A" }],
    ["evidence_dir", "run_evidence_dir", { partyId: "P1", batch: "A" }],
    ["checks", "run_checks", { partyId: "P1", batch: "A" }],
  ])("%s calls %s with the selected batch and reloads the dashboard", async (step, cmd, args) => {
    const { probe } = await inBatch();
    const held = fake.hold(cmd);
    await act(async () => void probe.batch.handleRun(step, "001张三", "P1"));
    await settle();
    expect(probe.batch.running).toBe(step);
    await act(async () => held.resolve({ ok: true, party_id: "P1", 法院省份: "广东省" }));
    await settle();
    expect(fake.callsOf(cmd)).toEqual([args]);
    expect(fake.count("inspect_dashboard")).toBe(1);
    expect(probe.batch.running).toBeNull();
    expect(probe.stepRunSeq).toEqual({ P1: 1 });
    expect(lines(probe)).toEqual([]);
  });

  it("passes no batch when none is selected", async () => {
    const { probe } = await inBatch(null);
    fake.on("run_ocr", { ok: true });
    await ends(() => probe.batch.handleRun("ocr", "001张三", "P1"));
    expect(fake.callsOf("run_ocr")).toEqual([{ folder: "001张三", partyId: "P1", batch: null }]);
  });

  it.each([
    [
      "an ok-false answer",
      () => fake.on("run_ocr", { ok: false, error: "案件识别码与案件目录不符" }),
      "[错误] 案件识别码与案件目录不符",
    ],
    ["an ok-false answer without error", () => fake.on("run_ocr", { ok: false }), "[错误] ocr 运行失败"],
    ["a failed command", () => fake.fail("run_ocr", "atoms.ocr: 模拟失败"), "[错误] atoms.ocr: 模拟失败"],
  ])("reports %s as a failure and ends the step", async (_what, script, line) => {
    const { probe } = await inBatch();
    script();
    await ends(() => probe.batch.handleRun("ocr", "001张三", "P1"));
    expect(lines(probe)).toEqual([[line, "error"]]);
    expect(probe.batch.running).toBeNull();
    expect(probe.stepRunSeq).toEqual({ P1: 1 });
  });

  it("hints at step 3 after an extract without court province, and counts the case it found", async () => {
    const { probe } = await inBatch();
    fake.on("run_extract", { ok: true, party_id: "P7" });
    await ends(() => probe.batch.handleRun("extract", "007王七", null));
    expect(lines(probe)).toEqual([
      ["本台账无法院管辖地，法院名称/省份由「3. 管辖」生成（或直接用「跑当前案件」跑全流程）", "default"],
    ]);
    expect(probe.stepRunSeq).toEqual({ P7: 1 });
  });

  it.each<[string, CaseStep, string, string | null]>([
    ["ocr without a case identifier", "ocr", "001张三", null],
    ["extract without a folder", "extract", "", null],
  ])("does nothing for %s", async (_what, step, folder, partyId) => {
    const { probe } = await inBatch();
    await ends(() => probe.batch.handleRun(step, folder, partyId));
    expect(fake.calls).toEqual([]);
  });
});

describe("the output lines of runs", () => {
  const emit = (line: string, probe: FrameProbe) => act(() => probe.batch.handleAtomLogLine(line));

  it.each<[string, string, [string, string][], { progress?: unknown; paused?: boolean; reloads: number }]>([
    ["PROGRESS with party_id reloads and shows nothing", 'PROGRESS {"party_id":"P1"}', [], { reloads: 1 }],
    [
      "PROGRESS without party_id becomes the progress",
      'PROGRESS {"current":1,"total":4,"folder":"张三","step":"ocr"}',
      [],
      { progress: { current: 1, total: 4, folder: "张三", step: "ocr" }, reloads: 0 },
    ],
    ["PROGRESS that does not parse is logged", "PROGRESS {x", [["PROGRESS {x", "log"]], { reloads: 0 }],
    [
      "CASE_DONE is logged and reloads",
      'CASE_DONE {"party_id":"P1"}',
      [['CASE_DONE {"party_id":"P1"}', "log"]],
      { reloads: 1 },
    ],
    ["PAUSED", "PAUSED", [["已暂停", "default"]], { paused: true, reloads: 0 }],
    ['"PAUSED " with a blank is logged', "PAUSED ", [["PAUSED ", "log"]], { paused: false, reloads: 0 }],
    [
      "RESULT with failure groups",
      'RESULT {"error_groups":[{"step":"","count":3,"error":"超时"}]}',
      [["[失败汇总] - ×3：超时", "error"]],
      { reloads: 0 },
    ],
  ])("%s", async (_what, line, shown, effect) => {
    const { probe } = await inBatch();
    emit(line, probe);
    await settle();
    expect(lines(probe)).toEqual(shown);
    if ("progress" in effect) expect(probe.progress).toEqual(effect.progress);
    if ("paused" in effect) expect(probe.batch.batchPaused).toBe(effect.paused);
    expect(fake.count("inspect_dashboard")).toBe(effect.reloads);
  });

  it("RESUMED clears the pause, and CASE_DONE counts a step of its case", async () => {
    const { probe } = await inBatch();
    emit("PAUSED", probe);
    emit("RESUMED", probe);
    emit('CASE_DONE {"folder":"张三","ok":true,"party_id":"P1"}', probe);
    await settle();
    expect(probe.batch.batchPaused).toBe(false);
    expect(probe.stepRunSeq).toEqual({ P1: 1 });
    expect(lines(probe).slice(0, 2)).toEqual([
      ["已暂停", "default"],
      ["继续运行", "default"],
    ]);
  });

  it("reload nothing without an output folder", async () => {
    const { probe } = await inBatch(null);
    emit('PROGRESS {"party_id":"P1"}', probe);
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(0);
  });
});

describe("a stream of progress lines", () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  const progressLine = (i: number) => `PROGRESS {"current":${i},"total":9}`;

  it("is shown at once, then at most once a pace with the newest line, and a run's end drops what waits", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 5_000_000 });
    const { probe } = await inBatch();
    act(() => {
      for (let i = 1; i <= 3; i++) probe.batch.handleAtomLogLine(progressLine(i));
    });
    expect(probe.progress).toEqual({ current: 1, total: 9 });
    act(() => vi.advanceTimersByTime(RUN_STATE_DRAW_MS - 1));
    expect(probe.progress).toEqual({ current: 1, total: 9 });
    act(() => vi.advanceTimersByTime(1));
    expect(probe.progress).toEqual({ current: 3, total: 9 });

    const pipeline = fake.hold("run_pipeline");
    await act(async () => void probe.batch.handleRunAll());
    await settle();
    act(() => vi.advanceTimersByTime(2 * RUN_STATE_DRAW_MS));
    act(() => {
      probe.batch.handleAtomLogLine(progressLine(4));
      probe.batch.handleAtomLogLine(progressLine(5));
    });
    expect(probe.progress).toEqual({ current: 4, total: 9 });
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();
    act(() => vi.advanceTimersByTime(5 * RUN_STATE_DRAW_MS));
    expect(probe.progress).toBeNull();
  });
});

describe("a stream of case ends", () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  const caseDone = (id: string) => `CASE_DONE {"party_id":"${id}"}`;

  it("counts every case, the first at once, the rest together a pace later, and a step's end at once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 5_000_000 });
    const { probe } = await inBatch();
    act(() => {
      for (let i = 0; i < 30; i++) probe.batch.handleAtomLogLine(caseDone("P" + (i % 10)));
    });
    expect(probe.stepRunSeq).toEqual({ P0: 1 });
    act(() => vi.advanceTimersByTime(RUN_STATE_DRAW_MS - 1));
    expect(probe.stepRunSeq).toEqual({ P0: 1 });
    act(() => vi.advanceTimersByTime(1));
    const tenCasesThrice = Object.fromEntries(Array.from({ length: 10 }, (_, i) => ["P" + i, 3]));
    expect(probe.stepRunSeq).toEqual(tenCasesThrice);

    act(() => probe.batch.handleAtomLogLine(caseDone("P1")));
    fake.on("run_ocr", { ok: true });
    await act(async () => probe.batch.handleRun("ocr", "002李四", "P2"));
    expect(probe.stepRunSeq).toEqual({ ...tenCasesThrice, P1: 4, P2: 4 });
  });
});

describe("the streams of a run", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("reach the views that follow them, and leave the provider's value as it was", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 5_000_000 });
    const { probe } = await inBatch();
    // The reload a case end asks for brings a new dashboard: it waits here.
    const reload = fake.hold("inspect_dashboard");
    const before = probe.batch;
    act(() => {
      for (let i = 1; i <= 5; i++) {
        probe.batch.handleAtomLogLine(`PROGRESS {"current":${i},"total":9}`);
        probe.batch.handleAtomLogLine(`CASE_DONE {"party_id":"P${i}"}`);
      }
    });
    act(() => vi.advanceTimersByTime(RUN_STATE_DRAW_MS));
    expect(probe.progress).toEqual({ current: 5, total: 9 });
    expect(probe.stepRunSeq).toEqual({ P1: 1, P2: 1, P3: 1, P4: 1, P5: 1 });
    expect(reload.waiting).toBe(1);
    // Every reader of the provider would be drawn again for a new value.
    expect(probe.batch).toBe(before);
  });
});
