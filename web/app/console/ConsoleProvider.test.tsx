import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Held } from "../testing/fakeBridge";
import { ConsoleProvider, useConsole, type ConsoleValue } from "./ConsoleProvider";
import { STREAM_PAUSE_MS } from "./consoleLines";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

let box: { value: ConsoleValue };

function probe(holder: { value: ConsoleValue }) {
  return function Probe() {
    holder.value = useConsole();
    return null;
  };
}

function mount() {
  box = {} as { value: ConsoleValue };
  const Probe = probe(box);
  return render(
    <ConsoleProvider>
      <Probe />
    </ConsoleProvider>,
  );
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const flushReplies = () => act(() => vi.advanceTimersByTimeAsync(0));
const appended = () =>
  fake.callsOf("console_append").map((a) => ({ batch: a.batch, lines: JSON.parse(String(a.linesJson)) }));
const sizes = () => appended().map((a) => a.lines.length);

function post(n: number, from = 0) {
  act(() => {
    for (let i = from; i < from + n; i++) box.value.appendMessage("system", "m" + i);
  });
}

async function follow(batch: string | null) {
  act(() => box.value.setActiveBatch(batch));
  await flushReplies();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: 1_700_000_000_000 });
  fake.on("console_tail", []).on("console_append", null).on("console_clear", null);
});

afterEach(async () => {
  // A provider flushes its log when it goes away: let that finish under this
  // test's clock, so its calls never land in the next test's record.
  cleanup();
  await vi.advanceTimersByTimeAsync(0);
  vi.useRealTimers();
});

describe("the list in view", () => {
  it("keeps the order of messages appended in one event and those after a clear in it", () => {
    mount();
    act(() => {
      box.value.appendMessage("system", "a");
      box.value.appendMessage("system", "b");
    });
    act(() => {
      box.value.appendMessage("system", "c");
      box.value.clear();
      box.value.appendMessage("system", "d");
      box.value.appendMessage("system", "e");
    });
    post(2, 10);
    expect(box.value.messages.map((m) => m.content)).toEqual(["d", "e", "m10", "m11"]);
  });
});

describe("a long list", () => {
  it("takes new messages in together once they pause, in order, and a clear drops those waiting", async () => {
    mount();
    post(10_001);
    expect(box.value.messages).toHaveLength(10_001);
    post(5, 20_000);
    post(5, 20_005);
    expect(box.value.messages).toHaveLength(10_001);
    await advance(STREAM_PAUSE_MS);
    expect(box.value.messages.slice(-10).map((m) => m.content)).toEqual(
      Array.from({ length: 10 }, (_, i) => "m" + (20_000 + i)),
    );
    post(3, 30_000);
    act(() => box.value.clear());
    post(2, 40_000);
    await advance(2 * STREAM_PAUSE_MS);
    expect(box.value.messages.map((m) => m.content)).toEqual(["m40000", "m40001"]);
  });
});

describe("the write-behind", () => {
  it("shows messages without a batch and writes nothing", async () => {
    mount();
    post(100);
    await advance(1000);
    expect(box.value.messages).toHaveLength(100);
    expect(fake.count("console_append")).toBe(0);
  });

  it("writes 49 messages in one call 200 ms after the first", async () => {
    mount();
    await follow("A");
    post(49);
    await advance(199);
    expect(fake.count("console_append")).toBe(0);
    await advance(1);
    expect(sizes()).toEqual([49]);
    expect(appended()[0].batch).toBe("A");
  });

  it("writes 120 messages as 50, then 50 once the first has answered, then 20 after 200 ms", async () => {
    const appends = fake.hold("console_append");
    mount();
    await follow("A");
    post(120);
    expect(sizes()).toEqual([50]);
    await act(async () => appends.resolve(null));
    expect(sizes()).toEqual([50, 50]);
    await act(async () => appends.resolve(null));
    expect(sizes()).toEqual([50, 50]);
    await advance(200);
    expect(sizes()).toEqual([50, 50, 20]);
    expect(appended().flatMap((a) => a.lines.map((l: { content: string }) => l.content))).toEqual(
      Array.from({ length: 120 }, (_, i) => "m" + i),
    );
  });

  it("stores a message as ts, role, variant and content, variant default when not given", async () => {
    mount();
    await follow("A");
    act(() => box.value.appendMessage("user", "/help"));
    await advance(200);
    const [line] = appended()[0].lines;
    expect(Object.keys(line)).toEqual(["ts", "role", "variant", "content"]);
    expect(line).toEqual({ ts: 1_700_000_000_000, role: "user", variant: "default", content: "/help" });
    expect(box.value.messages[0]).toMatchObject({ role: "user", variant: "default", timestamp: 1_700_000_000_000 });
  });

  it("writes what is pending to the old batch's log on a switch, empties the list, then shows the new batch's lines", async () => {
    const tails = fake.hold("console_tail");
    mount();
    act(() => box.value.setActiveBatch("A"));
    await act(async () => tails.resolve([]));
    post(3);
    act(() => box.value.setActiveBatch("B"));
    await flushReplies();
    expect(appended()).toEqual([{ batch: "A", lines: expect.any(Array) }]);
    expect(sizes()).toEqual([3]);
    expect(fake.callsOf("console_tail")).toEqual([
      { batch: "A", limit: 200 },
      { batch: "B", limit: 200 },
    ]);
    expect(box.value.messages).toEqual([]);
    await act(async () =>
      tails.resolve([{ id: "1-0", role: "system", content: "B 的旧消息", variant: "log", timestamp: 1, ts: 1 }]),
    );
    expect(box.value.messages.map((m) => m.content)).toEqual(["B 的旧消息"]);
  });

  it("does nothing when the batch is already followed", async () => {
    mount();
    await follow("A");
    post(2);
    act(() => box.value.setActiveBatch("A"));
    await flushReplies();
    expect(fake.count("console_tail")).toBe(1);
    expect(box.value.messages).toHaveLength(2);
  });

  it("empties the list when no batch is followed", async () => {
    mount();
    await follow("A");
    post(2);
    await follow(null);
    expect(box.value.messages).toEqual([]);
    expect(sizes()).toEqual([2]);
  });

  it("shows an empty list when the tail fails, not the previous batch's messages", async () => {
    mount();
    await follow("A");
    post(2);
    fake.fail("console_tail", "批次配置缺少 output_dir");
    await follow("B");
    expect(box.value.messages).toEqual([]);
  });

  it("drops a tail that answers after the next switch", async () => {
    const tails = fake.hold("console_tail");
    mount();
    act(() => box.value.setActiveBatch("A"));
    act(() => box.value.setActiveBatch("B"));
    post(1);
    await act(async () =>
      tails.resolve([{ id: "1-0", role: "system", content: "A (late)", variant: "log", timestamp: 1 }]),
    );
    expect(box.value.messages.map((m) => m.content)).toEqual(["m0"]);
    await act(async () => tails.resolve([{ id: "2-0", role: "system", content: "B", variant: "log", timestamp: 2 }]));
    expect(box.value.messages.map((m) => m.content)).toEqual(["B", "m0"]);
    expect(box.value.activeBatch).toBe("B");
  });

  it("shows what is appended while the new batch's log loads at once, behind its lines, and writes it after the read", async () => {
    const tails = fake.hold("console_tail");
    mount();
    act(() => box.value.setActiveBatch("A"));
    post(3);
    expect(box.value.messages.map((m) => m.content)).toEqual(["m0", "m1", "m2"]);
    await advance(1000);
    expect(appended()).toEqual([]);
    await act(async () =>
      tails.resolve([{ id: "5-0", role: "system", content: "旧", variant: "log", timestamp: 5, ts: 5 }]),
    );
    expect(box.value.messages.map((m) => m.content)).toEqual(["旧", "m0", "m1", "m2"]);
    post(1, 3);
    await advance(200);
    expect(appended()).toEqual([
      { batch: "A", lines: ["m0", "m1", "m2", "m3"].map((content) => expect.objectContaining({ content })) },
    ]);
    expect(box.value.messages.map((m) => m.content)).toEqual(["旧", "m0", "m1", "m2", "m3"]);
  });

  it.each<[string, (tails: Held, view: { unmount: () => void }) => void, string[] | null]>([
    ["a failed read", (tails) => tails.reject("读日志失败"), ["m0"]],
    ["the next switch", () => box.value.setActiveBatch("B"), []],
    ["a clear", () => box.value.clear(), []],
    ["the console going away", (_tails, view) => view.unmount(), null],
  ])("writes what it held back to its batch's log after %s", async (_what, then, shown) => {
    const tails = fake.hold("console_tail");
    const view = mount();
    act(() => box.value.setActiveBatch("A"));
    post(1);
    await act(async () => then(tails, view));
    await advance(200);
    expect(appended()).toEqual([{ batch: "A", lines: [expect.objectContaining({ content: "m0" })] }]);
    if (shown) expect(box.value.messages.map((m) => m.content)).toEqual(shown);
  });

  it("reads a log left and entered again only after the lines written to it before have landed", async () => {
    mount();
    await follow("A");
    post(2);
    const appends = fake.hold("console_append");
    act(() => box.value.setActiveBatch("B"));
    act(() => box.value.setActiveBatch("A"));
    await flushReplies();
    expect(fake.callsOf("console_tail").map((c) => c.batch)).toEqual(["A", "B"]);
    await act(async () => appends.resolve(null));
    await flushReplies();
    expect(fake.callsOf("console_tail").map((c) => c.batch)).toEqual(["A", "B", "A"]);
  });

  it("drops a tail that answers after a clear, keeping what came after it", async () => {
    const tails = fake.hold("console_tail");
    mount();
    act(() => box.value.setActiveBatch("A"));
    post(1);
    act(() => box.value.clear());
    post(1, 1);
    await act(async () =>
      tails.resolve([{ id: "1-0", role: "system", content: "清空前", variant: "log", timestamp: 1 }]),
    );
    expect(box.value.messages.map((m) => m.content)).toEqual(["m1"]);
  });
});

describe("clear", () => {
  it("sets the log aside only after the flushed lines have been written", async () => {
    const appends = fake.hold("console_append");
    mount();
    await follow("A");
    post(3);
    act(() => box.value.clear());
    expect(box.value.messages).toEqual([]);
    expect(sizes()).toEqual([3]);
    expect(fake.count("console_clear")).toBe(0);
    await act(async () => appends.resolve(null));
    expect(fake.callsOf("console_clear")).toEqual([{ batch: "A" }]);
  });

  it("writes what comes after the clear behind it", async () => {
    const clears = fake.hold("console_clear");
    mount();
    await follow("A");
    act(() => box.value.clear());
    await flushReplies();
    post(1, 7);
    await advance(200);
    expect(fake.count("console_append")).toBe(0);
    await act(async () => clears.resolve(null));
    expect(sizes()).toEqual([1]);
    expect(box.value.messages.map((m) => m.content)).toEqual(["m7"]);
  });
});

describe("a refused write", () => {
  it("is sent again, in order, with the next flush", async () => {
    let refuse = true;
    fake.on("console_append", () => {
      if (refuse) throw "磁盘已满";
      return null;
    });
    mount();
    await follow("A");
    post(2);
    await advance(200);
    expect(sizes()).toEqual([2]);
    refuse = false;
    post(1, 2);
    await advance(200);
    expect(sizes()).toEqual([2, 2, 1]);
    expect(appended()[1].lines.map((l: { content: string }) => l.content)).toEqual(["m0", "m1"]);
    expect(box.value.messages.filter((m) => m.variant === "error")).toEqual([]);
  });

  it("is dropped after the second refusal, with one error line", async () => {
    fake.fail("console_append", "磁盘已满");
    mount();
    await follow("A");
    post(2);
    await advance(200);
    post(1, 2);
    await advance(200);
    const errors = box.value.messages.filter((m) => m.variant === "error");
    expect(errors).toHaveLength(1);
    expect(errors[0].content).toBe("[console] 2 条消息未能写入日志: 磁盘已满");
    expect(sizes().slice(0, 3)).toEqual([2, 2, 1]);
  });

  it("does not hold back a clear behind it", async () => {
    fake.fail("console_append", "磁盘已满");
    mount();
    await follow("A");
    post(2);
    act(() => box.value.clear());
    await flushReplies();
    expect(sizes()).toEqual([2, 2]);
    expect(fake.count("console_clear")).toBe(1);
  });
});

describe("useConsole", () => {
  it("throws outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const Probe = probe({} as { value: ConsoleValue });
    expect(() => render(<Probe />)).toThrow("useConsole 须在 ConsoleProvider 内使用");
  });
});

it("flushes once when the provider goes away", async () => {
  const view = mount();
  await follow("A");
  post(4);
  view.unmount();
  await flushReplies();
  expect(sizes()).toEqual([4]);
});
