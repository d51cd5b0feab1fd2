import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { ConsoleDock } from "./ConsoleDock";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const LINES = 200_000;
const BURST = 5_000;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
    now: 1_700_000_000_000,
  });
  fake.on("console_tail", []).on("console_append", null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("a stream of 200,000 console lines", () => {
  // Drawing 500 messages in jsdom takes a while on a busy machine.
  it("keeps every message once and in order, and the drawer shows the last 500", { timeout: 60_000 }, async () => {
    const { probe } = renderInFrame(<ConsoleDock />);
    for (let from = 0; from < LINES; from += BURST) {
      act(() => {
        for (let i = from; i < from + BURST; i++) probe.console.appendMessage("system", "第 " + i + " 行", "log");
      });
      await act(() => vi.advanceTimersByTimeAsync(50));
    }
    // The last group lands, then the drawer's next draw: each waits for a timer set by the one before.
    for (let i = 0; i < 3; i++) await act(() => vi.advanceTimersByTimeAsync(1_000));
    // The newest rows come first, older ones above them a frame at a time.
    const list = document.querySelector('[data-testid="console-list"]');
    for (let i = 0; i < 20 && list?.getAttribute("aria-busy") === "true"; i++) {
      act(() => vi.advanceTimersToNextFrame());
    }
    expect(list?.getAttribute("aria-busy")).toBe("false");

    const messages = probe.console.messages;
    expect(messages).toHaveLength(LINES);
    const outOfPlace = messages.findIndex((m, i) => m.content !== "第 " + i + " 行");
    expect(outOfPlace).toBe(-1);

    const shown = [...document.querySelectorAll(".console-drawer .chat-content")].map((e) => e.textContent);
    expect(shown).toEqual(messages.slice(-500).map((m) => m.content));
  });
});
