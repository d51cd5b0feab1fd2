import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../testing/fakeBridge";
import { settle } from "../testing/until";
import { answerBatchCalls, inBatch } from "../testing/batchFrame";
import { EVENT_REFRESH_GAP_MS } from "./refreshQueue";
import type { CaseRow, Dashboard } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

const CASE_DONE = 'CASE_DONE {"party_id":"P1"}';
const row = (name: string, done = false): CaseRow => ({ name, party_id: "P-" + name, has_docx: done });
const wholeOf = (output: string): Dashboard => ({ cases: [row(output + "-1"), row(output + "-2")] });

/** The changes answer that marks the second case of `output` done, relative to `since`. */
const secondDone = (output: string, since: string, version: string) => ({
  version,
  since,
  changes: { keys: { cases: { length: 2, rows: [[1, row(output + "-2", true)]] } } },
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 9_000_000 });
  answerBatchCalls((a: Args) => ({
    ...wholeOf(String(a.output)),
    dashboard_version: "w-" + String(a.output),
  }));
});

afterEach(() => {
  vi.useRealTimers();
});

const later = async (ms: number) => {
  act(() => vi.advanceTimersByTime(ms));
  await settle();
};

describe("a reload a run event asks for", () => {
  it("asks for the changes since the copy shown, and the page's dashboard is the whole one after them", async () => {
    const { probe } = await inBatch();
    const shown = probe.batch.dashboard!;
    expect(shown).toEqual(wholeOf("/out/A"));
    fake.on("inspect_dashboard_changes", (a: Args) => secondDone("/out/A", String(a.since), "c1"));
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.callsOf("inspect_dashboard_changes")).toEqual([{ output: "/out/A", since: "w-/out/A" }]);
    expect(fake.count("inspect_dashboard")).toBe(0);
    expect(probe.batch.dashboard).toEqual({ cases: [row("/out/A-1"), row("/out/A-2", true)] });
    expect(probe.batch.dashboard!.cases![0]).toBe(shown.cases![0]);

    // The next one names the version the last answer gave.
    fake.on("inspect_dashboard_changes", { version: "c2", since: "c1", changes: null });
    await later(EVENT_REFRESH_GAP_MS);
    const before = probe.batch.dashboard;
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.callsOf("inspect_dashboard_changes").at(-1)).toEqual({ output: "/out/A", since: "c1" });
    expect(probe.batch.dashboard).toBe(before);
  });

  it("takes a whole answer of the changes command as the new copy", async () => {
    const { probe } = await inBatch();
    fake.on("inspect_dashboard_changes", { version: "c9", dashboard: { cases: [row("其他")] } });
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(probe.batch.dashboard).toEqual({ cases: [row("其他")] });
    fake.on("inspect_dashboard_changes", { version: "c10", since: "c9", changes: null });
    await later(EVENT_REFRESH_GAP_MS);
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.callsOf("inspect_dashboard_changes").at(-1)).toEqual({ output: "/out/A", since: "c9" });
  });

  it("reads the whole dashboard when the answer does not fit the copy shown", async () => {
    const { probe } = await inBatch();
    fake.on("inspect_dashboard_changes", secondDone("/out/A", "another", "c1"));
    fake.on("inspect_dashboard", { cases: [row("整")], dashboard_version: "w2" });
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);
    expect(probe.batch.dashboard).toEqual({ cases: [row("整")] });
  });

  it("reads the whole dashboard when the copy shown has no version", async () => {
    fake.on("inspect_dashboard", wholeOf("/out/A"));
    const { probe } = await inBatch();
    fake.on("inspect_dashboard_changes", secondDone("/out/A", "w-/out/A", "c1"));
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.count("inspect_dashboard_changes")).toBe(0);
    expect(fake.count("inspect_dashboard")).toBe(1);
  });

  it("keeps the dashboard shown when the changes fail, and says why", async () => {
    const { probe } = await inBatch();
    const shown = probe.batch.dashboard;
    fake.on("inspect_dashboard_changes", { ok: false, error: "输出目录不可读: /out/A" });
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(probe.batch.dashboard).toBe(shown);
    expect(probe.console.messages.at(-1)).toMatchObject({
      role: "system",
      variant: "error",
      content: "[dashboard] 输出目录不可读: /out/A",
    });
  });

  it("after another batch was selected names that batch's version", async () => {
    const { probe } = await inBatch();
    act(() => probe.tabs.openBatch("B"));
    await settle();
    fake.on("inspect_dashboard_changes", (a: Args) => secondDone("/out/B", String(a.since), "c1"));
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.callsOf("inspect_dashboard_changes")).toEqual([{ output: "/out/B", since: "w-/out/B" }]);
    expect(probe.batch.dashboard).toEqual({ cases: [row("/out/B-1"), row("/out/B-2", true)] });
  });
});

describe("the whole dashboard", () => {
  it("comes on a reload a caller asks for, and its version is the one the changes name next", async () => {
    const { probe } = await inBatch();
    fake.on("inspect_dashboard", { ...wholeOf("/out/A"), dashboard_version: "w2" });
    await act(async () => void (await probe.batch.refresh()));
    expect(fake.count("inspect_dashboard")).toBe(1);
    expect(probe.batch.dashboard).toEqual(wholeOf("/out/A"));
    fake.on("inspect_dashboard_changes", (a: Args) => secondDone("/out/A", String(a.since), "c1"));
    await later(EVENT_REFRESH_GAP_MS);
    act(() => probe.batch.handleAtomLogLine(CASE_DONE));
    await settle();
    expect(fake.callsOf("inspect_dashboard_changes")).toEqual([{ output: "/out/A", since: "w2" }]);
  });
});

describe("the end of a run", () => {
  it("reloads by changes, and reads the run record beside the reload but shows it after", async () => {
    const { probe } = await inBatch();
    const pipeline = fake.hold("run_pipeline");
    const changes = fake.hold("inspect_dashboard_changes");
    const record = fake.hold("pipeline_run_record");
    let run: Promise<void> = Promise.resolve();
    await act(async () => {
      run = probe.batch.handleRunAll();
    });
    await settle();
    const before = probe.batch.runRecord;
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();
    expect(changes.waiting).toBe(1);
    expect(fake.count("inspect_dashboard")).toBe(0);
    expect(fake.callsOf("pipeline_run_record")).toEqual([{ batch: "A" }]);
    const finished = { status: "finished", totals: { ok: 2, total: 2 } };
    await act(async () => record.resolve(finished));
    await settle();
    expect(probe.batch.runRecord).toBe(before);
    await act(async () => changes.resolve(secondDone("/out/A", "w-/out/A", "c1")));
    await act(async () => run);
    await settle();
    expect(probe.batch.dashboard).toEqual({ cases: [row("/out/A-1"), row("/out/A-2", true)] });
    expect(probe.batch.runRecord).toEqual(finished);
    expect(fake.count("pipeline_run_record")).toBe(1);
  });
});
