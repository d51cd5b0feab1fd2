import { act, render } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { useThrottled } from "./useThrottled";

afterEach(() => {
  vi.useRealTimers();
});

function Shown({ value }: { value: number }) {
  return <span data-testid="shown">{useThrottled(value, 100)}</span>;
}

it("publishes a change at once, a burst at most every 100 ms, and always the newest value last", async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_000_000 });
  const view = render(<Shown value={0} />);
  const shown = () => Number(view.getByTestId("shown").textContent);
  const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  view.rerender(<Shown value={1} />);
  advance(0);
  expect(shown()).toBe(1);
  for (let v = 2; v <= 9; v++) {
    view.rerender(<Shown value={v} />);
    advance(10);
  }
  expect(shown()).toBe(1);
  advance(20);
  expect(shown()).toBe(9);
  view.rerender(<Shown value={10} />);
  advance(99);
  expect(shown()).toBe(9);
  advance(1);
  expect(shown()).toBe(10);
  advance(500);
  view.rerender(<Shown value={11} />);
  advance(0);
  expect(shown()).toBe(11);
});

it("waits three times as long as a slow draw took before the next one", () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 2_000_000 });
  // Drawing the value 1 takes 80 ms of the clock.
  function Drawn({ shown }: { shown: number }) {
    useLayoutEffect(() => {
      if (shown === 1) vi.setSystemTime(Date.now() + 80);
    }, [shown]);
    return <span data-testid="shown">{shown}</span>;
  }
  function Slow({ value }: { value: number }) {
    return <Drawn shown={useThrottled(value, 100)} />;
  }
  const view = render(<Slow value={0} />);
  const shown = () => Number(view.getByTestId("shown").textContent);
  view.rerender(<Slow value={1} />);
  act(() => vi.advanceTimersByTime(0));
  expect(shown()).toBe(1);
  view.rerender(<Slow value={2} />);
  act(() => vi.advanceTimersByTime(239));
  expect(shown()).toBe(1);
  act(() => vi.advanceTimersByTime(1));
  expect(shown()).toBe(2);
});
