import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../testing/fakeBridge";
import { renderInFrame, type FrameProbe } from "../testing/frame";
import { settle } from "../testing/until";
import { BATCH_A, answerBatchCalls, inBatch } from "../testing/batchFrame";
import { EVENT_REFRESH_GAP_FACTOR, EVENT_REFRESH_GAP_MS, EVENT_REFRESH_MAX_GAP_MS } from "./refreshQueue";
import type { Dashboard } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

const dashboardNamed = (name: string): Dashboard => ({ cases: [{ name, party_id: "P-" + name }] });
const CASE_DONE = 'CASE_DONE {"party_id":"P1"}';
const CASE_PROGRESS = 'PROGRESS {"party_id":"P1","step":"ocr"}';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 9_000_000 });
  answerBatchCalls((a: Args) => dashboardNamed(String(a.output)));
});

afterEach(() => {
  vi.useRealTimers();
});

/** `n` run events, alternating the two kinds that ask for a reload. */
function events(probe: FrameProbe, n: number) {
  act(() => {
    for (let i = 0; i < n; i++) probe.batch.handleAtomLogLine(i % 2 === 0 ? CASE_DONE : CASE_PROGRESS);
  });
}

const later = async (ms: number) => {
  act(() => vi.advanceTimersByTime(ms));
  await settle();
};

describe("reloads asked for by run events", () => {
  it("fold into exactly one more while one is in flight, the next spaced from the last", async () => {
    const { probe } = await inBatch();
    const dashboards = fake.hold("inspect_dashboard");
    act(() => void probe.batch.refresh());
    events(probe, 10);
    await settle();
    expect(dashboards.waiting).toBe(1);

    await act(async () => dashboards.resolve(dashboardNamed("slow")));
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(2);

    // Ten more during the event's own reload: one more, after the gap.
    events(probe, 10);
    await act(async () => dashboards.resolve(dashboardNamed("first event")));
    await later(EVENT_REFRESH_GAP_MS - 1);
    expect(fake.count("inspect_dashboard")).toBe(2);
    await later(1);
    expect(fake.count("inspect_dashboard")).toBe(3);
    await act(async () => dashboards.resolve(dashboardNamed("second event")));
    await later(10 * EVENT_REFRESH_GAP_MS);
    expect(fake.count("inspect_dashboard")).toBe(3);
    expect(probe.batch.dashboard).toEqual(dashboardNamed("second event"));
    expect(fake.count("list_cases")).toBe(3);
  });

  it("start at once after a quiet spell, and are served by a reload a caller asked for in between", async () => {
    const { probe } = await inBatch();
    events(probe, 1);
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);

    const dashboards = fake.hold("inspect_dashboard");
    await later(EVENT_REFRESH_GAP_MS);
    act(() => void probe.batch.refresh());
    events(probe, 3);
    act(() => void probe.batch.refresh());
    await act(async () => dashboards.resolve(dashboardNamed("one")));
    await settle();
    await act(async () => dashboards.resolve(dashboardNamed("two")));
    await later(10 * EVENT_REFRESH_GAP_MS);
    expect(fake.count("inspect_dashboard")).toBe(3);
  });

  it("wait after a long one as many times as long as it took", async () => {
    const { probe } = await inBatch();
    const dashboards = fake.hold("inspect_dashboard");
    events(probe, 1);
    await settle();
    expect(dashboards.waiting).toBe(1);
    const took = 3 * EVENT_REFRESH_GAP_MS;
    await later(took);
    await act(async () => dashboards.resolve(dashboardNamed("slow")));
    await settle();
    events(probe, 2);
    await later(EVENT_REFRESH_GAP_FACTOR * took - 1);
    expect(fake.count("inspect_dashboard")).toBe(1);
    await later(1);
    expect(fake.count("inspect_dashboard")).toBe(2);
  });

  it("wait for nothing of another batch: a switch drops the one pending", async () => {
    const { probe } = await inBatch();
    const dashboards = fake.hold("inspect_dashboard");
    events(probe, 5);
    act(() => probe.tabs.openBatch("B"));
    await settle();
    expect(fake.callsOf("inspect_dashboard")).toEqual([{ output: "/out/A" }, { output: "/out/B" }]);
    await act(async () => dashboards.resolve(dashboardNamed("A")));
    await later(10 * EVENT_REFRESH_GAP_MS);
    expect(fake.count("inspect_dashboard")).toBe(2);
    // A's end does not count as the end of B's reload in flight.
    events(probe, 3);
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(2);
    await act(async () => dashboards.resolve(dashboardNamed("B")));
    await settle();
    expect(fake.callsOf("inspect_dashboard")).toEqual([
      { output: "/out/A" },
      { output: "/out/B" },
      { output: "/out/B" },
    ]);
    await act(async () => dashboards.resolve(dashboardNamed("B")));
    await settle();
    expect(probe.batch.folders).toEqual(["/cases/B/001"]);
  });
});

/** A whole-batch run held, with the reload its events asked for under way. */
async function runWithEventReload() {
  const { probe } = await inBatch();
  const pipeline = fake.hold("run_pipeline");
  const dashboards = fake.hold("inspect_dashboard");
  let run: Promise<void> = Promise.resolve();
  await act(async () => {
    run = probe.batch.handleRunAll();
  });
  await later(EVENT_REFRESH_GAP_MS);
  events(probe, 4);
  return { probe, pipeline, dashboards, run };
}

describe("a reload a caller awaits", () => {
  it("runs after the one in flight and resolves to its own dashboard", async () => {
    const { probe } = await inBatch();
    const dashboards = fake.hold("inspect_dashboard");
    let first: Promise<Dashboard | null> = Promise.resolve(null);
    let second: Promise<Dashboard | null> = Promise.resolve(null);
    act(() => {
      first = probe.batch.refresh();
      second = probe.batch.refresh("/out/A", "/cases/other");
    });
    expect(dashboards.waiting).toBe(1);
    await act(async () => dashboards.resolve(dashboardNamed("one")));
    await settle();
    await act(async () => dashboards.resolve(dashboardNamed("two")));
    await settle();
    await expect(first).resolves.toEqual(dashboardNamed("one"));
    await expect(second).resolves.toEqual(dashboardNamed("two"));
    expect(fake.callsOf("list_cases")).toEqual([{ casesDir: "/cases/A" }, { casesDir: "/cases/other" }]);
    expect(probe.batch.folders).toEqual(["/cases/other/001"]);
  });

  // The event reload began before the run's end: the closing one sees all it would.
  it.each([
    ["the overtaken one answers first", "oldest first"],
    ["the closing one answers first", "newest first"],
  ])("after a run starts at once beside an event reload in flight, which is not shown: %s", async (_what, order) => {
    const { probe, pipeline, dashboards, run } = await runWithEventReload();
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();
    expect(probe.batch.batchRunning).toBe(false);
    expect(fake.count("inspect_dashboard")).toBe(2);

    if (order === "oldest first") {
      await act(async () => dashboards.resolve(dashboardNamed("during")));
      await settle();
      expect(probe.batch.dashboard).toEqual(dashboardNamed("/out/A"));
      await act(async () => dashboards.resolve(dashboardNamed("after")));
    } else {
      await act(async () => dashboards.resolveNewest(dashboardNamed("after")));
      await settle();
      await act(async () => dashboards.resolve(dashboardNamed("during")));
    }
    await act(async () => run);
    await later(10 * EVENT_REFRESH_GAP_MS);
    expect(fake.count("inspect_dashboard")).toBe(2);
    expect(probe.batch.dashboard).toEqual(dashboardNamed("after"));
    // The run record is read once, beside the closing reload.
    expect(fake.callsOf("pipeline_run_record")).toEqual([{ batch: "A" }]);
  });

  it("after a run waits behind a reload a caller asked for, and behind the event reload before it", async () => {
    const { probe, pipeline, dashboards, run } = await runWithEventReload();
    act(() => void probe.batch.refresh());
    await act(async () => pipeline.resolve({ ok: true }));
    await settle();
    expect(fake.count("inspect_dashboard")).toBe(1);
    for (const name of ["during", "asked", "after"]) {
      await act(async () => dashboards.resolve(dashboardNamed(name)));
      await settle();
    }
    await act(async () => run);
    expect(fake.count("inspect_dashboard")).toBe(3);
    expect(probe.batch.dashboard).toEqual(dashboardNamed("after"));
  });

  // The opening took `took`; a run starts at once; its events come at its start.
  it.each([
    ["as long after its start as after the batch's last reload", 1500, EVENT_REFRESH_GAP_FACTOR * 1500],
    ["a minute at most after a long opening", 10_000, EVENT_REFRESH_MAX_GAP_MS],
  ])("of a run start %s", async (_what, took, wait) => {
    const opening = fake.hold("inspect_dashboard");
    const frame = renderInFrame();
    act(() => frame.probe.batch.setBatches([BATCH_A]));
    act(() => frame.probe.tabs.openBatch("A"));
    await later(took);
    await act(async () => opening.resolve(dashboardNamed("opened")));
    await settle();
    fake.on("inspect_dashboard", dashboardNamed("during"));
    const pipeline = fake.hold("run_pipeline");
    await act(async () => void frame.probe.batch.handleRunAll());
    await settle();
    events(frame.probe, 4);
    await later(wait - 1);
    expect(fake.count("inspect_dashboard")).toBe(1);
    await later(1);
    expect(fake.count("inspect_dashboard")).toBe(2);
    await act(async () => pipeline.resolve({ ok: true }));
  });
});

it("keeps the list of folders when a reload lists the same ones, so the case list has nothing to redo", async () => {
  const { probe } = await inBatch();
  const before = probe.batch.folders;
  await act(async () => void (await probe.batch.refresh()));
  expect(fake.count("list_cases")).toBe(1);
  expect(probe.batch.folders).toBe(before);
  fake.on("list_cases", ["/cases/A/001", "/cases/A/002"]);
  await act(async () => void (await probe.batch.refresh()));
  expect(probe.batch.folders).toEqual(["/cases/A/001", "/cases/A/002"]);
});
