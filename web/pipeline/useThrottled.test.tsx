import { act, render } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CONSOLE_DRAW_MS, STREAM_PAUSE_MS } from "../app";
import { useThrottled } from "./useThrottled";

afterEach(() => {
  vi.useRealTimers();
});

// The console's own pace.
const MS = CONSOLE_DRAW_MS;

// A value changed at the given times (ms from the start; the first change
// starts the clock) and drawn through the throttle; every draw takes `cost`
// ms of the clock. Returns each draw: when it came and what it showed.
function drawsOf(changes: number[], cost: number) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_000_000 });
  const start = Date.now();
  const draws: { at: number; value: number }[] = [];
  function Drawn({ shown }: { shown: number }) {
    useLayoutEffect(() => {
      if (shown === 0) return;
      draws.push({ at: Date.now() - start, value: shown });
      vi.setSystemTime(Date.now() + cost);
    }, [shown]);
    return null;
  }
  function Throttled({ value }: { value: number }) {
    return <Drawn shown={useThrottled(value, MS)} />;
  }
  // A millisecond at a time: a draw lands in the same millisecond as its timer.
  const until = (at: number) => {
    while (Date.now() < start + at) act(() => vi.advanceTimersByTime(1));
  };
  const view = render(<Throttled value={0} />);
  changes.forEach((at, i) => {
    until(at);
    view.rerender(<Throttled value={i + 1} />);
    act(() => vi.advanceTimersByTime(0));
  });
  until(changes[changes.length - 1] + 2_000);
  return draws;
}

const every = (step: number, until: number) => Array.from({ length: until / step + 1 }, (_, i) => i * step);

describe("drawing a stream of changes", () => {
  it.each([
    { what: "a burst, then a pause", changes: every(5, 60), cost: 0, gap: MS },
    { what: "a long stream", changes: every(5, 2_000), cost: 0, gap: MS },
    { what: "a long stream of slow draws", changes: every(5, 2_000), cost: 60, gap: 3 * 60 },
    {
      what: "a long stream with a frame between changes, slow draws",
      changes: every(40, 2_000),
      cost: 80,
      gap: 3 * 80,
    },
  ])("$what: the first change at once, the stream at most every $gap ms, the last one when it pauses", (c) => {
    const draws = drawsOf(c.changes, c.cost);
    const last = c.changes[c.changes.length - 1];
    expect(draws[0]).toEqual({ at: 0, value: 1 });
    expect(draws[draws.length - 1].value).toBe(c.changes.length);
    // Within a frame of the pause, unless the draw before (its cost, and three times that) holds it back.
    const held = (draws[draws.length - 2]?.at ?? 0) + 4 * c.cost;
    expect(draws[draws.length - 1].at).toBeLessThanOrEqual(Math.max(last + STREAM_PAUSE_MS, held));
    // While the stream goes on, draws keep their pace.
    const during = draws.slice(0, -1);
    for (let i = 1; i < during.length; i++) expect(during[i].at - during[i - 1].at).toBeGreaterThanOrEqual(c.gap);
    // Only the newest value is drawn, never an older one after it.
    expect(draws.map((d) => d.value)).toEqual([...draws.map((d) => d.value)].sort((a, b) => a - b));
  });

  it("draws a single change after a draw a frame later, not a whole pace later", () => {
    const draws = drawsOf([0, 30], 0);
    expect(draws).toEqual([
      { at: 0, value: 1 },
      { at: 30 + STREAM_PAUSE_MS, value: 2 },
    ]);
  });

  it("waits three times as long as a slow draw took before the next one, paused or not", () => {
    // The first draw takes longer than a pause; the second change comes as it ends.
    const cost = STREAM_PAUSE_MS + 20;
    const draws = drawsOf([0, cost], cost);
    expect(draws).toEqual([
      { at: 0, value: 1 },
      { at: cost + 3 * cost, value: 2 },
    ]);
  });

  it("draws a change that comes a pause after the one before at once, even within the pace", () => {
    // As the console's list changes: at its own pace, then once its lines pause.
    const end = 2 * MS + STREAM_PAUSE_MS;
    const draws = drawsOf([0, MS, 2 * MS, end], 0);
    expect(draws).toEqual([
      { at: 0, value: 1 },
      { at: MS, value: 2 },
      { at: 2 * MS, value: 3 },
      { at: end, value: 4 },
    ]);
  });

  it("draws a change after a quiet spell at once", () => {
    const quiet = 10 + STREAM_PAUSE_MS + MS + 100;
    const draws = drawsOf([0, 10, quiet], 0);
    expect(draws).toEqual([
      { at: 0, value: 1 },
      { at: 10 + STREAM_PAUSE_MS, value: 2 },
      { at: quiet, value: 3 },
    ]);
  });
});
