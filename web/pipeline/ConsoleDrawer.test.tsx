import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ConsoleMessage } from "../app";
import { STREAM_PAUSE_MS } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { ConsoleDrawer } from "./ConsoleDrawer";
import { formatClock } from "./consoleDrawerRules";
import { CONSOLE_FILL_ROWS_PER_FRAME, CONSOLE_FIRST_ROWS } from "./useDrawnTail";

function message(i: number, over: Partial<ConsoleMessage> = {}): ConsoleMessage {
  return { id: "m" + i, role: "system", content: "第 " + i + " 行", variant: "log", timestamp: 0, ...over };
}
const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => message(from + i));

// The newest rows a list drawn into an empty view starts with, and the older rows each frame adds above them.
const FIRST = CONSOLE_FIRST_ROWS;
const FILL = CONSOLE_FILL_ROWS_PER_FRAME;
const fills = (older: number) => [
  ...Array<number>(Math.floor(older / FILL)).fill(FILL),
  ...(older % FILL ? [older % FILL] : []),
];

interface Shown {
  messages?: ConsoleMessage[];
  running?: string | null;
  batchName?: string | null;
}

function drawer(initial: Shown = {}) {
  const onSend = vi.fn();
  const onClear = vi.fn();
  const props = (s: Shown) => ({
    messages: s.messages ?? [],
    running: s.running ?? null,
    batchName: s.batchName ?? null,
    onSend,
    onClear,
  });
  const view = render(<ConsoleDrawer {...props(initial)} />);
  const update = (s: Shown) => view.rerender(<ConsoleDrawer {...props(s)} />);
  return { onSend, onClear, update };
}

const header = () => document.querySelector(".console-drawer-header") as HTMLElement;
const body = () => document.querySelector(".console-drawer-body") as HTMLElement | null;
const badge = () => document.querySelector(".console-drawer-badge")?.textContent ?? null;

afterEach(() => {
  vi.useRealTimers();
});

describe("the stored open state and height", () => {
  it.each([
    ["nothing stored", {}, true, "260px"],
    ["closed", { console_drawer_open: "0" }, false, null],
    ["open", { console_drawer_open: "1", console_drawer_height: "300" }, true, "300px"],
    ["a height of 100", { console_drawer_height: "100" }, true, "260px"],
    ["a height of 600", { console_drawer_height: "600" }, true, "260px"],
    ["an empty height", { console_drawer_height: "" }, true, "260px"],
    ["a height that is no number", { console_drawer_height: "高" }, true, "260px"],
    ["the smallest height", { console_drawer_height: "140" }, true, "140px"],
    ["the largest height", { console_drawer_height: "480" }, true, "480px"],
  ])("%s", (_what, stored: Record<string, string>, open, height) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    drawer();
    expect(screen.getByTestId("console-drawer").classList.contains("open")).toBe(open);
    expect(body()?.style.height ?? null).toBe(height);
    expect(document.querySelector(".console-drawer-caret")?.textContent).toBe(open ? "▾" : "▸");
  });

  it("stores each toggle", () => {
    drawer();
    fireEvent.click(header());
    expect(localStorage.getItem("console_drawer_open")).toBe("0");
    expect(body()).toBeNull();
    fireEvent.click(header());
    expect(localStorage.getItem("console_drawer_open")).toBe("1");
  });

  it.each([
    ["far up gives the largest height", 0, "480"],
    ["far down gives the smallest", 790, "140"],
    ["in between follows the pointer", 500, "300"],
  ])("a drag %s, stored at its end", (_what, y, stored) => {
    Object.defineProperty(window, "innerHeight", { value: 800, configurable: true });
    drawer();
    fireEvent.mouseDown(screen.getByTestId("console-resize"));
    fireEvent.mouseMove(window, { clientY: 400 });
    fireEvent.mouseMove(window, { clientY: y });
    expect(localStorage.getItem("console_drawer_height")).toBeNull();
    fireEvent.mouseUp(window);
    expect(body()?.style.height).toBe(stored + "px");
    expect(localStorage.getItem("console_drawer_height")).toBe(stored);
    fireEvent.mouseMove(window, { clientY: 100 });
    expect(body()?.style.height).toBe(stored + "px");
  });
});

describe("the header", () => {
  it("counts messages that arrive while closed, a shrinking list subtracting nothing, until opened", () => {
    localStorage.setItem("console_drawer_open", "0");
    const { update, onClear } = drawer({ messages: many(10) });
    expect(badge()).toBeNull();
    update({ messages: many(13) });
    expect(badge()).toBe("+3");
    update({ messages: many(200, 100) });
    expect(badge()).toBe("+190");
    update({ messages: [] });
    expect(badge()).toBe("+190");
    fireEvent.click(header());
    expect(badge()).toBeNull();
    update({ messages: many(5) });
    fireEvent.click(header());
    expect(badge()).toBeNull();
    expect(onClear).not.toHaveBeenCalled();
  });

  it.each([
    [null, "全局"],
    ["示例批次", "示例批次"],
  ])("names the console of %s as %s", (batchName, ctx) => {
    drawer({ batchName });
    expect(document.querySelector(".console-drawer-ctx")?.textContent).toBe(ctx);
  });

  it("shows the running step and holds the input during a step", () => {
    const { update } = drawer({ running: "ocr" });
    expect(screen.getByText("运行中：ocr")).toHaveClass("badge", "badge-running");
    expect(screen.getByPlaceholderText("输入 /help 查看命令...")).toBeDisabled();
    update({ running: null });
    expect(screen.queryByText(/运行中/)).toBeNull();
    expect(screen.getByPlaceholderText("输入 /help 查看命令...")).toBeEnabled();
  });

  it("offers 清空 only for a list with messages, without toggling", () => {
    const { update, onClear } = drawer();
    expect(screen.queryByRole("button", { name: "清空" })).toBeNull();
    update({ messages: many(2) });
    fireEvent.click(screen.getByRole("button", { name: "清空" }));
    expect(onClear).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("console-drawer")).toHaveClass("open");
  });
});

describe("the list", () => {
  const rows = () => [...document.querySelectorAll(".chat-message")];
  const rowOf = (n: number) => rows().find((r) => r.textContent?.includes("第 " + n + " 行"));
  // Frames until the list is drawn whole; answers how many rows each frame added.
  const framesUntilStill = () => {
    const added: number[] = [];
    for (let before = -1; before !== rows().length;) {
      before = rows().length;
      act(() => vi.advanceTimersToNextFrame());
      if (rows().length !== before) added.push(rows().length - before);
    }
    return added;
  };

  // Drawing 500 messages in jsdom takes a while on a busy machine.
  it(
    "shows its empty text, then the last 500 of 800 messages: the newest at once, older ones above them a frame at a time",
    { timeout: 20000 },
    () => {
      vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
      const { update } = drawer();
      expect(screen.getByText("输入 /help 查看命令，或点击顶部按钮运行流水线")).toHaveClass("chat-empty");
      update({ messages: many(800) });
      expect(rows()).toHaveLength(FIRST);
      expect(rows()[0].textContent).toContain("第 " + (800 - FIRST) + " 行");
      expect(rows()[FIRST - 1].textContent).toContain("第 799 行");
      const newest = rowOf(799);
      expect(framesUntilStill()).toEqual(fills(500 - FIRST));
      expect(rows()).toHaveLength(500);
      expect(rows()[0].textContent).toContain("第 300 行");
      // The rows drawn first were kept as older ones came above them.
      expect(rowOf(799)).toBe(newest);
    },
  );

  it("draws what comes while older rows still wait, at once and below them", { timeout: 20000 }, () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    const { update } = drawer();
    const list = many(200);
    update({ messages: list });
    act(() => vi.advanceTimersToNextFrame());
    expect(rows()).toHaveLength(FIRST + FILL);
    update({ messages: [...list, ...many(3, 200)] });
    expect(rows()).toHaveLength(FIRST + FILL + 3);
    expect(rows()[FIRST + FILL + 2].textContent).toContain("第 202 行");
    framesUntilStill();
    expect(rows()).toHaveLength(203);
    expect(rows()[0].textContent).toContain("第 0 行");
    // A short list comes whole; a long one in place of a shown one comes newest first too, a draw's worth.
    update({ messages: [] });
    update({ messages: many(FIRST) });
    expect(rows()).toHaveLength(FIRST);
    update({ messages: many(300, 1000) });
    expect(rows()).toHaveLength(40);
    expect(rows()[0].textContent).toContain("第 1260 行");
    framesUntilStill();
    expect(rows()).toHaveLength(300);
  });

  it("draws a stream's newest rows and leaves older ones until the stream pauses", { timeout: 20000 }, () => {
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
      now: 1_000_000,
    });
    const { update } = drawer({ messages: many(10) });
    const busy = () => screen.getByTestId("console-list").getAttribute("aria-busy");
    // Batches of events every 100 ms, a draw of the list every second.
    let list = many(10);
    for (let second = 1; second <= 3; second++) {
      for (let i = 0; i < 10; i++) {
        fake.emitBatch([]);
        act(() => vi.advanceTimersByTime(100));
      }
      list = [...list, ...many(200, list.length)];
      update({ messages: list });
      expect(rows()).toHaveLength(40);
      expect(rows()[39].textContent).toContain("第 " + (list.length - 1) + " 行");
      expect(busy()).toBe("true");
      // Frames alone bring nothing more while the lines keep coming.
      fake.emitBatch([]);
      for (let i = 0; i < 5; i++) act(() => vi.advanceTimersToNextFrame());
      expect(rows()).toHaveLength(40);
    }
    // A few lines more are drawn below at once.
    list = [...list, ...many(3, list.length)];
    update({ messages: list });
    expect(rows()).toHaveLength(43);
    // The stream pauses: the older rows come a frame's worth at a time.
    act(() => vi.advanceTimersByTime(STREAM_PAUSE_MS + 1));
    expect(framesUntilStill()).toEqual([...Array<number>(5).fill(80), 57]);
    expect(rows()).toHaveLength(500);
    expect(rows()[499].textContent).toContain("第 612 行");
    expect(busy()).toBe("false");
  });

  it(
    "keeps the rows drawn when a few messages come, and refills them in place when more come than it holds",
    { timeout: 20000 },
    () => {
      vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
      const { update } = drawer();
      // The first draw refills every row; from the next one on the rows stay with their messages.
      const list = many(501);
      update({ messages: list.slice(0, 500) });
      framesUntilStill();
      update({ messages: list });
      const kept = rowOf(300);
      const more = [...list, ...many(2, 501)];
      update({ messages: more });
      expect(rowOf(300)).toBe(kept);
      expect(rows()).toHaveLength(500);
      expect(document.querySelector(".chat-message .chat-content")?.textContent).toBe("第 3 行");

      // More than it holds: the newest rows come first, in the rows drawn before.
      const burst = [...more, ...many(600, 503)];
      update({ messages: burst });
      const first = document.querySelector(".chat-message");
      update({ messages: [...burst, ...many(600, 1103)] });
      expect(document.querySelector(".chat-message")).toBe(first);
      expect(first?.querySelector(".chat-content")?.textContent).toBe("第 1663 行");
      framesUntilStill();
      expect(rows()).toHaveLength(500);
      expect(rows()[0].querySelector(".chat-content")?.textContent).toBe("第 1203 行");
    },
  );

  it("labels the user 我 and anyone else 系统, with its role and variant as classes", () => {
    drawer({
      messages: [
        message(1, { role: "user", variant: "default", content: "/help" }),
        message(2, { role: "system", variant: "error" }),
        message(3, { role: "assistant", variant: "" }),
      ],
    });
    const rows = [...document.querySelectorAll(".chat-message")];
    expect(rows.map((r) => r.className)).toEqual([
      "chat-message user default",
      "chat-message system error",
      "chat-message assistant default",
    ]);
    expect(rows.map((r) => r.querySelector(".chat-role")?.textContent)).toEqual(["我", "系统", "系统"]);
  });

  it("writes the time of day as two-digit hours and minutes", () => {
    const zero = new Date(0);
    const expected = `${String(zero.getHours()).padStart(2, "0")}:${String(zero.getMinutes()).padStart(2, "0")}`;
    expect(formatClock(0)).toBe(expected);
    const local = new Date(2025, 2, 1, 8, 5, 9).getTime();
    expect(formatClock(local)).toBe("08:05");
    expect(formatClock(new Date(2025, 2, 1, 23, 59).getTime())).toBe("23:59");
  });
});

describe("sending", () => {
  it("sends the trimmed text by Enter and by the button, and nothing blank", () => {
    const { onSend } = drawer();
    const input = screen.getByPlaceholderText("输入 /help 查看命令...");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
    fireEvent.change(input, { target: { value: "  /help  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "/runall 2" } });
    fireEvent.click(screen.getByRole("button", { name: "发送" }));
    expect(onSend.mock.calls).toEqual([["/help"], ["/runall 2"]]);
    expect(input).toHaveValue("");
  });
});

describe("following the newest message", () => {
  // jsdom lays nothing out: the list gets a scroll height of 40 px a message and a 200 px window.
  function measured(list: HTMLElement) {
    let top = 0;
    Object.defineProperty(list, "clientHeight", { configurable: true, get: () => 200 });
    Object.defineProperty(list, "scrollHeight", {
      configurable: true,
      get: () => list.querySelectorAll(".chat-message").length * 40,
    });
    Object.defineProperty(list, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (v: number) => {
        top = v;
      },
    });
    return { top: () => top };
  }

  it("keeps what the user reads in place while the older rows of a stream come in above it", () => {
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
      now: 1_000_000,
    });
    const { update } = drawer({ messages: many(10) });
    const list = screen.getByTestId("console-list");
    const scroll = measured(list);
    fake.emitBatch([]);
    update({ messages: many(300) });
    act(() => vi.advanceTimersToNextFrame());
    act(() => vi.advanceTimersToNextFrame());
    expect(list.querySelectorAll(".chat-message")).toHaveLength(40);
    expect(scroll.top()).toBe(1600);
    // Scrolled up, the user wants the older rows now, not once the stream pauses.
    list.scrollTop = 100;
    fireEvent.scroll(list);
    act(() => vi.advanceTimersToNextFrame());
    expect(list.querySelectorAll(".chat-message")).toHaveLength(120);
    expect(scroll.top()).toBe(100 + 80 * 40);
    for (let i = 0; i < 10; i++) act(() => vi.advanceTimersToNextFrame());
    expect(list.querySelectorAll(".chat-message")).toHaveLength(300);
    expect(scroll.top()).toBe(100 + 260 * 40);
  });

  it("stops when the user scrolls up, resumes at the bottom, and again after ten idle seconds", () => {
    vi.useFakeTimers({
      toFake: ["setInterval", "clearInterval", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
      now: 1_000_000,
    });
    // The list scrolls in the frame after a draw; the frame after that takes scrolls for the user's again.
    const frame = () => {
      act(() => vi.advanceTimersToNextFrame());
      act(() => vi.advanceTimersToNextFrame());
    };
    const { update: draw } = drawer({ messages: many(1) });
    const update = (props: Parameters<typeof draw>[0]) => {
      draw(props);
      frame();
    };
    const list = screen.getByTestId("console-list");
    const scroll = measured(list);
    update({ messages: many(20) });
    expect(scroll.top()).toBe(800);

    list.scrollTop = 300;
    fireEvent.scroll(list);
    update({ messages: many(30) });
    expect(scroll.top()).toBe(300);

    list.scrollTop = 1200 - 200 - 39;
    fireEvent.scroll(list);
    frame();
    expect(scroll.top()).toBe(1200);
    update({ messages: many(31) });
    expect(scroll.top()).toBe(1240);

    list.scrollTop = 100;
    fireEvent.scroll(list);
    act(() => vi.advanceTimersByTime(6000));
    fireEvent.keyDown(screen.getByPlaceholderText("输入 /help 查看命令..."), { key: "a" });
    act(() => vi.advanceTimersByTime(9500));
    update({ messages: many(32) });
    expect(scroll.top()).toBe(100);
    act(() => vi.advanceTimersByTime(1000));
    frame();
    expect(scroll.top()).toBe(1280);
    update({ messages: many(33) });
    expect(scroll.top()).toBe(1320);
  });
});
