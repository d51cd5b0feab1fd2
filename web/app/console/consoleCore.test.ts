import { afterEach, describe, expect, it, vi } from "vitest";
import { fake } from "../testing/fakeBridge";
import { createConsoleCore } from "./consoleCore";
import { CONSOLE_LONG_LIST, CONSOLE_LONG_LIST_MS, STREAM_MIN_PAUSE_MS, STREAM_PAUSE_MS } from "./consoleLines";
import type { ConsoleMessage } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

type Update = ConsoleMessage[] | ((list: ConsoleMessage[]) => ConsoleMessage[]);

// The list as React keeps it, an update applied as soon as it is made (as
// React does when nothing is pending), or when `apply` is called (as React
// does when it draws later): each update is recorded by the list's length
// after it, and by when it was made.
function consoleOfLines({ later = false } = {}) {
  let list: ConsoleMessage[] = [];
  const updates: number[] = [];
  const madeAt: number[] = [];
  let queued: Update[] = [];
  const applyOne = (update: Update) => {
    list = typeof update === "function" ? update(list) : update;
    updates.push(list.length);
  };
  const apply = () => {
    const now = queued;
    queued = [];
    now.forEach(applyOne);
  };
  const core = createConsoleCore(
    (update) => {
      madeAt.push(Date.now());
      if (later) queued.push(update);
      else applyOne(update);
    },
    () => {},
  );
  const stop = fake.listen("atom:log", (e) => {
    if (e.payload === "CLEAR") core.clear();
    else core.appendMessage("system", e.payload, "log");
  });
  return { core, updates, madeAt, apply, contents: () => list.map((m) => m.content), stop };
}

afterEach(() => {
  fake.reset();
  vi.useRealTimers();
});

describe("the lines of a batch of events", () => {
  it.each([
    {
      what: "one update a batch, made once the batch is in, and at once outside a batch",
      batches: [["1", "2", "3"], ["4"]],
      after: ["outside"],
      updates: [3, 4, 5],
      contents: ["1", "2", "3", "4", "outside"],
    },
    {
      what: "a clear in a batch drops the lines before it, not those after it",
      batches: [["1", "CLEAR", "2", "3"]],
      after: [],
      updates: [0, 2],
      contents: ["2", "3"],
    },
  ])("$what", async ({ batches, after, updates, contents }) => {
    const view = consoleOfLines();
    for (const batch of batches) fake.emitBatch(batch.map((line) => ["atom:log", line]));
    for (const line of after) view.core.appendMessage("system", line);
    expect(view.updates).toEqual(updates);
    expect(view.contents()).toEqual(contents);
    await (
      await view.stop
    )();
  });
});

describe("a long list", () => {
  const batchOf = (from: number, n: number): [string, string][] =>
    Array.from({ length: n }, (_, i) => ["atom:log", String(from + i)]);

  it("is copied at most once a drawer pace while batches keep coming, and as soon as they pause", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_000_000 });
    const view = consoleOfLines();
    fake.emitBatch(batchOf(0, CONSOLE_LONG_LIST + 1));
    const start = Date.now();
    // A batch every 5 ms for 500 ms.
    let sent = CONSOLE_LONG_LIST + 1;
    for (let i = 0; i < 100; i++) {
      vi.advanceTimersByTime(5);
      fake.emitBatch(batchOf(sent, 10));
      sent += 10;
    }
    const last = Date.now();
    vi.advanceTimersByTime(1_000);
    const times = view.madeAt.map((at) => at - start);
    for (let i = 1; i < times.length - 1; i++)
      expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(CONSOLE_LONG_LIST_MS);
    expect(view.madeAt[view.madeAt.length - 1]).toBeLessThanOrEqual(last + STREAM_PAUSE_MS);
    expect(view.contents()).toEqual(Array.from({ length: sent }, (_, i) => String(i)));
    await (
      await view.stop
    )();
  });

  // A stream's end is told by its own pace: three times its gaps of the last
  // second but the longest, within the shortest and the longest pause.
  const flood = Array<number>(50).fill(5);
  it.each([
    { what: "a flood the page takes batch after batch", gaps: [...flood, ...flood], pause: STREAM_MIN_PAUSE_MS },
    { what: "a flood the page stopped once to draw", gaps: [...flood, 150, ...flood], pause: STREAM_MIN_PAUSE_MS },
    { what: "batches 40 ms apart", gaps: Array<number>(12).fill(40), pause: 120 },
    { what: "the back end's pace of deliveries", gaps: [100, 100, 100, 100, 100], pause: STREAM_PAUSE_MS },
  ])("shows the end of $what once it has been quiet $pause ms", async ({ gaps, pause }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_000_000 });
    const view = consoleOfLines();
    fake.emitBatch(batchOf(0, CONSOLE_LONG_LIST + 1));
    let sent = CONSOLE_LONG_LIST + 1;
    for (const gap of gaps) {
      vi.advanceTimersByTime(gap);
      fake.emitBatch(batchOf(sent, 10));
      sent += 10;
    }
    const last = Date.now();
    const before = view.madeAt.length;
    vi.advanceTimersByTime(pause - 1);
    expect(view.madeAt).toHaveLength(before);
    vi.advanceTimersByTime(1);
    expect(view.madeAt.slice(before)).toEqual([last + pause]);
    expect(view.contents()).toHaveLength(sent);
    await (
      await view.stop
    )();
  });

  it("keeps each line once when an update is applied only after the next batch", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_000_000 });
    const view = consoleOfLines({ later: true });
    fake.emitBatch(batchOf(0, CONSOLE_LONG_LIST + 1));
    vi.advanceTimersByTime(CONSOLE_LONG_LIST_MS);
    fake.emitBatch(batchOf(CONSOLE_LONG_LIST + 1, 3));
    vi.advanceTimersByTime(CONSOLE_LONG_LIST_MS);
    fake.emitBatch(batchOf(CONSOLE_LONG_LIST + 4, 3));
    vi.advanceTimersByTime(CONSOLE_LONG_LIST_MS);
    view.apply();
    expect(view.contents()).toEqual(Array.from({ length: CONSOLE_LONG_LIST + 7 }, (_, i) => String(i)));
    await (
      await view.stop
    )();
  });
});
