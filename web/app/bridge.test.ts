import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  afterBatch,
  getVersion,
  invoke,
  listen,
  openDialog,
  openPath,
  openUrl,
  saveDialog,
  sendAfterFrames,
  setTitle,
} from "./bridge";

// Plays the platform's injected script: records each call's detail text and
// answers through "wrenby:reply".
let sent: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
const onInvoke = (e: Event) => {
  const detail = (e as CustomEvent).detail;
  expect(typeof detail).toBe("string");
  sent.push(JSON.parse(detail));
};

function reply(message: unknown) {
  document.dispatchEvent(new CustomEvent("wrenby:reply", { detail: JSON.stringify(message) }));
}

/** Delivers one batch of events as the platform's script does: one JSON text. */
function deliver(...events: [string, string][]) {
  document.dispatchEvent(new CustomEvent("wrenby:events", { detail: JSON.stringify(events) }));
}

beforeEach(() => {
  sent = [];
  document.addEventListener("wrenby:invoke", onInvoke);
});

afterEach(() => {
  document.removeEventListener("wrenby:invoke", onInvoke);
});

describe("invoke", () => {
  it("sends the command and its arguments as JSON text, without undefined keys", () => {
    void invoke("run_extract", { folder: "f", batch: undefined, partyId: null });
    expect(sent).toHaveLength(1);
    expect(sent[0].cmd).toBe("run_extract");
    expect(sent[0].args).toStrictEqual({ folder: "f", partyId: null });
  });

  it("sends {} for a command without arguments and a new id for every call", () => {
    void invoke("account_status");
    void invoke("account_status");
    expect(sent.map((s) => s.args)).toStrictEqual([{}, {}]);
    expect(sent[0].id).not.toBe(sent[1].id);
  });

  it("matches replies to calls by id, in any order", async () => {
    const a = invoke("list_batches");
    const b = invoke("get_project_root");
    reply({ id: sent[1].id, ok: true, value: "/root" });
    reply({ id: sent[0].id, ok: true, value: { batches: [] } });
    await expect(b).resolves.toBe("/root");
    await expect(a).resolves.toStrictEqual({ batches: [] });
  });

  it("rejects with the error text itself", async () => {
    const p = invoke("run_ocr", {});
    reply({ id: sent[0].id, ok: false, error: "Command run_ocr not found" });
    await expect(p).rejects.toBe("Command run_ocr not found");
  });

  it("resolves null for a reply without a value", async () => {
    const p = invoke("stop_pipeline");
    reply({ id: sent[0].id, ok: true, value: null });
    await expect(p).resolves.toBeNull();
  });

  it("ignores replies it cannot read or did not ask for, and answers once", async () => {
    const p = invoke("account_status");
    const id = sent[0].id;
    document.dispatchEvent(new CustomEvent("wrenby:reply", { detail: "not json" }));
    document.dispatchEvent(new CustomEvent("wrenby:reply", { detail: { id, ok: true, value: 1 } }));
    reply({ id: id + 1000, ok: true, value: "someone else's" });
    reply({ id, ok: true, value: "first" });
    reply({ id, ok: false, error: "second" });
    await expect(p).resolves.toBe("first");
  });

  it("settles a long reply from its pieces, also one that fails", async () => {
    const a = invoke("inspect_dashboard", { output: "o" });
    const b = invoke("inspect_dashboard", { output: "p" });
    const part = (piece: unknown[]) =>
      document.dispatchEvent(new CustomEvent("wrenby:reply-part", { detail: JSON.stringify(piece) }));
    part([41, 0, ["o"], ["m", { id: sent[0].id, ok: true }], ["o", "value"], ["a", "cases"], ["e", [{ n: 1 }]]]);
    part([42, 0, ["o"], ["s", "error"], ["t", "读取"]]);
    part([41, 1, ["e", [{ n: 2 }]], ["c"], ["m", { batch: "b" }], ["c"], ["c"]]);
    part([42, 1, ["t", "失败"], ["c"], ["m", { id: sent[1].id, ok: false }], ["c"]]);
    await expect(a).resolves.toStrictEqual({ cases: [{ n: 1 }, { n: 2 }], batch: "b" });
    await expect(b).rejects.toBe("读取失败");
  });

  it("settles a long reply from the pieces the platform hands this world, read or as text", async () => {
    const a = invoke("inspect_dashboard", { output: "o" });
    const hand = window as unknown as Record<string, (piece: unknown) => void>;
    hand.__wrenbyReplyOps([51, 0, ["o"], ["m", { id: sent[0].id, ok: true }], ["o", "value"], ["a", "cases"]]);
    hand.__wrenbyReplyText('[51,1,["e",[{"n":1}]],["c"],["m",{"__proto__":2}]]');
    hand.__wrenbyReplyOps([51, 2, ["c"], ["c"]]);
    await expect(a).resolves.toStrictEqual(JSON.parse('{"cases":[{"n":1}],"__proto__":2}'));
  });

  it("accepts a reply given while the call is being dispatched", async () => {
    const answer = (e: Event) => reply({ id: JSON.parse((e as CustomEvent).detail).id, ok: true, value: 7 });
    document.addEventListener("wrenby:invoke", answer);
    try {
      await expect(invoke("console_tail", { batch: "b", limit: 7 })).resolves.toBe(7);
    } finally {
      document.removeEventListener("wrenby:invoke", answer);
    }
  });
});

describe("sendAfterFrames", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("holds the calls made until the frames asked for are drawn, then sends them in order, and a reply still settles its call", async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    sendAfterFrames(2);
    const first = invoke("inspect_dashboard", { outputDir: "/o" });
    sendAfterFrames(2); // asked again while holding: the same hold
    void invoke("list_cases", { casesDir: "/c" });
    expect(sent).toHaveLength(0);
    expect(frames).toHaveLength(1);
    frames[0](0);
    expect(sent).toHaveLength(0); // the frame's callbacks run before it is drawn
    vi.advanceTimersByTime(0);
    expect(sent).toHaveLength(0); // one frame drawn, the second asked for
    expect(frames).toHaveLength(2);
    frames[1](0);
    vi.advanceTimersByTime(0);
    expect(sent.map((s) => s.cmd)).toStrictEqual(["inspect_dashboard", "list_cases"]);
    void invoke("get_project_root");
    expect(sent).toHaveLength(3); // later calls go out at once
    reply({ id: sent[0].id, ok: true, value: { cases: [] } });
    await expect(first).resolves.toStrictEqual({ cases: [] });
    vi.advanceTimersByTime(200);
    expect(sent).toHaveLength(3); // nothing is sent twice
  });

  it("sends them within 100 ms when the page draws no frame", () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", () => 0);
    sendAfterFrames(2);
    void invoke("pipeline_run_record", { batch: "b" });
    vi.advanceTimersByTime(99);
    expect(sent).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sent.map((s) => s.cmd)).toStrictEqual(["pipeline_run_record"]);
  });
});

describe("framework operations", () => {
  it.each([
    ["version", () => getVersion(), "plugin:app|version", {}],
    ["title", () => setTitle("Wrenby"), "plugin:window|set_title", { title: "Wrenby" }],
    [
      "open dialog",
      () => openDialog({ directory: true, title: "选择文件夹" }),
      "plugin:dialog|open",
      { options: { directory: true, title: "选择文件夹" } },
    ],
    [
      "save dialog",
      () => saveDialog({ defaultPath: "a.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] }),
      "plugin:dialog|save",
      { options: { defaultPath: "a.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] } },
    ],
    ["url", () => openUrl("https://example.com/"), "plugin:opener|open_url", { url: "https://example.com/" }],
    ["path", () => openPath("/data"), "plugin:opener|open_path", { path: "/data" }],
  ] as const)("%s goes out under its plugin name", (_what, call, cmd, args) => {
    void call();
    expect(sent[0].cmd).toBe(cmd);
    expect(sent[0].args).toStrictEqual(args);
  });
});

describe("listen", () => {
  it("delivers the payloads of its own event until it is ended, and ignores what it cannot read", async () => {
    const got: string[] = [];
    const stop = await listen("atom:log", (e) => got.push(e.payload));
    deliver(["atom:log", "[run] python -m atoms.ocr"], ["onboard:log", "not this one"], ["atom:log", "second"]);
    for (const detail of [
      "{broken",
      '{"event":"atom:log","payload":"x"}',
      `[["atom:log"], ["atom:log", 7], "atom:log", [7, "x"]]`,
    ]) {
      document.dispatchEvent(new CustomEvent("wrenby:events", { detail }));
    }
    document.dispatchEvent(new CustomEvent("wrenby:events", { detail: [["atom:log", "not text"]] }));
    await stop();
    deliver(["atom:log", "after the end"]);
    expect(got).toEqual(["[run] python -m atoms.ocr", "second"]);
  });

  it("gives every handler each payload of a batch in order, parsing the batch once with one document listener", async () => {
    const added = vi.spyOn(document, "addEventListener");
    const parse = vi.spyOn(JSON, "parse");
    const got: string[] = [];
    const stops = await Promise.all([
      listen("atom:log", (e) => got.push("a:" + e.payload)),
      listen("atom:log", (e) => got.push("b:" + e.payload)),
      listen("backfill:log", (e) => got.push("c:" + e.payload)),
    ]);
    expect(added.mock.calls.filter(([type]) => type === "wrenby:events")).toHaveLength(0);
    parse.mockClear();
    deliver(["atom:log", "1"], ["backfill:log", "2"], ["atom:log", "3"], ["other", "4"], ["atom:log", "5"]);
    expect(parse).toHaveBeenCalledTimes(1);
    expect(got).toEqual(["a:1", "b:1", "c:2", "a:3", "b:3", "a:5", "b:5"]);
    for (const stop of stops) await stop();
  });

  it("goes on with the other handlers and the rest of the batch when one throws, and reports the error", async () => {
    const reported: unknown[] = [];
    vi.stubGlobal("reportError", (error: unknown) => reported.push(error));
    const got: string[] = [];
    const stops = await Promise.all([
      listen("atom:log", (e) => got.push("a:" + e.payload)),
      listen("atom:log", (e) => {
        if (e.payload === "bad") throw new Error("handler failed on " + e.payload);
        got.push("b:" + e.payload);
      }),
      listen("atom:log", (e) => got.push("c:" + e.payload)),
    ]);
    try {
      deliver(["atom:log", "ok"], ["atom:log", "bad"], ["atom:log", "after"]);
      expect(got).toEqual(["a:ok", "b:ok", "c:ok", "a:bad", "c:bad", "a:after", "b:after", "c:after"]);
      expect(reported.map(String)).toEqual(["Error: handler failed on bad"]);
    } finally {
      vi.unstubAllGlobals();
      for (const stop of stops) await stop();
    }
  });

  it("ends only its own subscription, also when one handler is subscribed twice", async () => {
    const got: string[] = [];
    const handler = (e: { payload: string }) => got.push(e.payload);
    const first = await listen("onboard:log", handler);
    const second = await listen("onboard:log", handler);
    deliver(["onboard:log", "1"]);
    await first();
    deliver(["onboard:log", "2"]);
    await second();
    deliver(["onboard:log", "3"]);
    expect(got).toEqual(["1", "1", "2"]);
  });

  it("lets a handler end a subscription while a batch is delivered", async () => {
    const got: string[] = [];
    let stopB: () => Promise<void> = async () => {};
    const stopA = await listen("atom:log", (e) => {
      got.push("a:" + e.payload);
      void stopB();
    });
    stopB = await listen("atom:log", (e) => got.push("b:" + e.payload));
    deliver(["atom:log", "x"], ["atom:log", "y"]);
    await stopA();
    expect(got).toEqual(["a:x", "b:x", "a:y"]);
  });
});

describe("afterBatch", () => {
  it("runs once a batch, after every handler has had the whole batch, and at once outside one", async () => {
    const got: string[] = [];
    const end = () => got.push("end");
    const failingEnd = () => {
      got.push("failing end");
      throw new Error("end failed");
    };
    vi.stubGlobal("reportError", () => {});
    const stops = await Promise.all([
      listen("atom:log", (e) => {
        got.push("a:" + e.payload);
        afterBatch(failingEnd);
        afterBatch(end);
      }),
      listen("atom:log", (e) => got.push("b:" + e.payload)),
    ]);
    try {
      deliver(["atom:log", "1"], ["atom:log", "2"]);
      deliver(["atom:log", "3"]);
      deliver(["onboard:log", "nobody asks"]);
      afterBatch(() => got.push("outside"));
      expect(got).toEqual([
        ...["a:1", "b:1", "a:2", "b:2", "failing end", "end"],
        ...["a:3", "b:3", "failing end", "end"],
        "outside",
      ]);
    } finally {
      vi.unstubAllGlobals();
      for (const stop of stops) await stop();
    }
  });
});
