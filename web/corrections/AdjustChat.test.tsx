import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { createRef, useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerKey, useAnswerStore } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { AdjustChat, type AdjustChatHandle, type AdjustChatProps } from "./AdjustChat";
import { describeTableOp } from "./tableAdjust";
import type { AdjustChatMessage, AdjustOperation } from "./types";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const OP: AdjustOperation = { type: "改值", party_id: "P1", column: "联系电话", old: "138", value: "139" };
const SPLIT: AdjustOperation = { type: "拆分抽页", target: "a.pdf", value: "b.pdf", pages: [1] };

function show(over: Partial<AdjustChatProps> = {}) {
  const props: AdjustChatProps = {
    domain: "basic",
    batch: "B",
    partyId: "P1",
    emptyHint: "空聊天",
    describeOp: describeTableOp,
    applyNote: (r) => `已应用 ${r.applied} 项`,
    onRulesChanged: vi.fn(),
    ...over,
  };
  const ref = createRef<AdjustChatHandle>();
  const view = render(<AdjustChat {...props} ref={ref} />);
  return {
    props,
    ref,
    rerender: (more: Partial<AdjustChatProps>) => view.rerender(<AdjustChat {...props} {...more} ref={ref} />),
    unmount: () => view.unmount(),
  };
}

const input = () => screen.getByPlaceholderText("用自然语言描述要做的调整…");
function send(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: "Enter" });
}
const bubbles = () => screen.queryAllByTestId("ea-msg").map((m) => m.querySelector(".ea-msg-content")!.textContent);
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const savedMessages = (i = -1) =>
  JSON.parse(String(fake.callsOf("save_adjust_history").at(i)!.messagesJson)) as AdjustChatMessage[];

beforeEach(() => {
  fake
    .on("list_adjust_rules", { rules: [] })
    .on("load_adjust_history", { messages: [] })
    .on("save_adjust_history", null)
    .on("chat_adjust", (a: Args) => ({ reply: "回复:" + String(a.message), operations: [], warnings: [] }))
    .on("apply_adjust", { applied: 1, total_rules: 1, warnings: [] });
});

describe("sending", () => {
  it("sends the empty list first and the six messages before the seventh request", async () => {
    show();
    await settle();
    for (let i = 1; i <= 4; i++) {
      send("请求" + i);
      await until(() => expect(fake.count("chat_adjust")).toBe(i));
      await settle();
    }
    const histories = fake.callsOf("chat_adjust").map((c) => JSON.parse(String(c.history)) as unknown[]);
    expect(fake.callsOf("chat_adjust")[0].history).toBe("[]");
    expect(histories.map((h) => h.length)).toEqual([0, 2, 4, 6]);
    expect(histories[3]).toEqual([
      { role: "user", content: "请求1" },
      { role: "assistant", content: "回复:请求1" },
      { role: "user", content: "请求2" },
      { role: "assistant", content: "回复:请求2" },
      { role: "user", content: "请求3" },
      { role: "assistant", content: "回复:请求3" },
    ]);
    expect(fake.callsOf("chat_adjust")[0]).toMatchObject({ domain: "basic", batch: "B", partyId: "P1" });
  });

  it.each([
    ["a rejected call", () => fake.fail("chat_adjust", "模块错误"), "解析失败：模块错误"],
    ["ok false with an error", () => fake.on("chat_adjust", { ok: false, error: "看不懂" }), "解析失败：看不懂"],
    ["ok false without one", () => fake.on("chat_adjust", { ok: false, error: "" }), "解析失败：未知错误"],
    ["an answer that is no object", () => fake.on("chat_adjust", "<b>x</b>"), "解析失败：未知错误"],
  ])("%s is a failure with its prefix", async (_what, script, shown) => {
    script();
    show();
    await settle();
    send("把电话改成1");
    await until(() => expect(bubbles()).toEqual(["把电话改成1", shown]));
    expect(screen.queryByText("应用此操作")).toBeNull();
  });

  it("shows a reply as text, never as markup", async () => {
    fake.on("chat_adjust", { reply: "<img src=x onerror=alert(1)>", operations: [] });
    show();
    await settle();
    send("x");
    await until(() => expect(bubbles()[1]).toBe("<img src=x onerror=alert(1)>"));
    expect(document.querySelector(".ea-chat-body img")).toBeNull();
  });
});

describe("pending buttons", () => {
  it.each([
    ["a table change", [OP], "应用此操作", false],
    ["a split among them", [OP, SPLIT], "应用（仅当前案件）", true],
  ])("with %s", async (_what, ops, label, modesShown) => {
    fake.on("chat_adjust", { reply: "好", operations: ops });
    show({ extraApplyModes: [{ label: "应用（全批次逐案件）", scope: "batch" }] });
    await settle();
    send("改");
    await until(() => expect(screen.getByText(label)).toBeInTheDocument());
    expect(screen.queryByText("应用（全批次逐案件）") !== null).toBe(modesShown);
    expect(screen.getByText("取消")).toBeInTheDocument();
  });

  it("sit only on the pending message, and a later reply takes them over", async () => {
    fake.on("chat_adjust", { reply: "好", operations: [OP] });
    show();
    await settle();
    send("一");
    await until(() => expect(screen.getAllByText("应用此操作")).toHaveLength(1));
    send("二");
    await until(() => expect(bubbles()).toHaveLength(4));
    const messages = screen.getAllByTestId("ea-msg");
    expect(within(messages[1]).queryByText("应用此操作")).toBeNull();
    expect(within(messages[3]).getByText("应用此操作")).toBeInTheDocument();
  });

  it("injectPending of an empty list changes nothing; of operations adds two messages and the buttons", async () => {
    const { ref } = show();
    await settle();
    act(() => ref.current!.injectPending([], "批量"));
    expect(bubbles()).toEqual([]);
    act(() => ref.current!.injectPending([OP], "批量"));
    expect(bubbles()).toEqual(["批量", "已生成以下操作，请确认后应用。"]);
    expect(screen.getByText("应用此操作")).toBeInTheDocument();
    expect(fake.count("chat_adjust")).toBe(0);
    fireEvent.click(screen.getByText("取消"));
    expect(screen.queryByText("应用此操作")).toBeNull();
    expect(fake.count("apply_adjust")).toBe(0);
  });

  it("an apply sends the pending operations and the request, and keeps a proposal that came meanwhile", async () => {
    const applying = fake.hold("apply_adjust");
    fake.on("chat_adjust", (a: Args) => ({
      reply: "回" + String(a.message),
      operations: [{ ...OP, value: a.message }],
    }));
    const { props } = show();
    await settle();
    send("一");
    await until(() => expect(screen.getByText("应用此操作")).toBeInTheDocument());
    fireEvent.click(screen.getByText("应用此操作"));
    expect(screen.getByText("应用中…")).toBeDisabled();
    send("二");
    await until(() => expect(bubbles()).toContain("回二"));
    applying.resolve({ applied: 1, total_rules: 1, warnings: ["w"] });
    await until(() => expect(bubbles()).toContain("已应用 1 项"));
    expect(bubbles().at(-1)).toBe("⚠ w");
    expect(fake.callsOf("apply_adjust")[0]).toEqual({
      domain: "basic",
      batch: "B",
      operations: JSON.stringify([{ ...OP, value: "一" }]),
      message: "一",
      partyId: "P1",
      scope: null,
    });
    expect(screen.getByText("应用此操作")).toBeEnabled();
    expect(props.onRulesChanged).toHaveBeenCalledTimes(1);
  });

  it("a failed apply keeps the pending operations", async () => {
    fake.on("chat_adjust", { reply: "好", operations: [OP] }).on("apply_adjust", { ok: false, error: "不行" });
    const { props } = show();
    await settle();
    send("一");
    await until(() => expect(screen.getByText("应用此操作")).toBeInTheDocument());
    fireEvent.click(screen.getByText("应用此操作"));
    await until(() => expect(bubbles().at(-1)).toBe("应用失败：不行"));
    expect(screen.getByText("应用此操作")).toBeEnabled();
    expect(props.onRulesChanged).not.toHaveBeenCalled();
  });
});

describe("rules panel", () => {
  const RULES = [
    { ...OP, id: "1", source: "来源一" },
    { ...OP, id: "2", column: "住址" },
  ];

  it.each([
    ["B", "批次「B」调整规则（2 条）", false],
    ["全局", "全局调整规则（2 条）", true],
  ])("batch %s: heading %s", async (batch, heading, hint) => {
    fake.on("list_adjust_rules", { rules: RULES });
    show({ batch, partyId: batch === "全局" ? null : "P1" });
    await until(() => expect(screen.getByText(heading)).toBeInTheDocument());
    expect(screen.queryByText("所有批次生效 · 批次规则优先 · 全局规则重跑合帙/生成时生效") !== null).toBe(hint);
    expect(screen.getByText("[1] P1 联系电话: 138 → 139")).toHaveAttribute("title", "来源一");
    expect(screen.getByText("[2] P1 住址: 138 → 139")).toHaveAttribute("title", "");
  });

  it("a rule list answered with ok false counts as a failed load", async () => {
    fake.on("list_adjust_rules", { ok: false, error: "坏", rules: RULES });
    show();
    await settle();
    expect(screen.getByText("暂无调整规则")).toBeInTheDocument();
  });

  it("removing the last rule hides 全部清空", async () => {
    let rules = [RULES[0]];
    fake
      .on("list_adjust_rules", () => ({ rules }))
      .on("revoke_adjust_rule", () => {
        rules = [];
        return { ok: true };
      });
    const { props } = show();
    await until(() => expect(screen.getByText("全部清空")).toBeInTheDocument());
    fireEvent.click(screen.getByText("删除"));
    await until(() => expect(screen.getByText("暂无调整规则")).toBeInTheDocument());
    expect(screen.queryByText("全部清空")).toBeNull();
    expect(fake.callsOf("revoke_adjust_rule")).toEqual([{ domain: "basic", batch: "B", ruleId: "1" }]);
    expect(props.onRulesChanged).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("全部清空 asks first; answered %s it clears %i times", async (ok, calls) => {
    fake.on("list_adjust_rules", { rules: RULES }).on("clear_adjust_rules", { ok: true });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(ok);
    show();
    await until(() => expect(screen.getByText("全部清空")).toBeInTheDocument());
    fireEvent.click(screen.getByText("全部清空"));
    expect(confirm).toHaveBeenCalledWith("清空批次「B」的全部 2 条调整规则？");
    await settle();
    expect(fake.count("clear_adjust_rules")).toBe(calls);
    confirm.mockRestore();
  });

  it("exports under the proposed name with the YAML filter", async () => {
    fake.on("plugin:dialog|save", "/tmp/r.yaml").on("export_adjust_rules", { exported: 2 });
    show({ domain: "element" });
    await settle();
    fireEvent.click(screen.getByText("导出"));
    await until(() => expect(bubbles()).toEqual(["已导出 2 条规则到 /tmp/r.yaml"]));
    expect(fake.callsOf("plugin:dialog|save")[0].options).toEqual({
      defaultPath: "B-element-规则.yaml",
      filters: [{ name: "YAML", extensions: ["yaml", "yml"] }],
    });
    expect(fake.callsOf("export_adjust_rules")).toEqual([{ domain: "element", batch: "B", path: "/tmp/r.yaml" }]);
  });

  it.each([
    [true, "replace", "已导入 3 条规则（替换模式），当前共 3 条"],
    [false, "merge", "已导入 3 条规则（合并模式），当前共 3 条"],
  ])("import: the mode question answered %s imports in %s mode", async (ok, mode, note) => {
    fake.on("plugin:dialog|open", "/tmp/r.yaml").on("import_adjust_rules", { imported: 3, total_rules: 3 });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(ok);
    const { props } = show();
    await settle();
    fireEvent.click(screen.getByText("导入"));
    await until(() => expect(bubbles()).toEqual([note]));
    expect(fake.callsOf("plugin:dialog|open")[0].options).toMatchObject({ multiple: false, directory: false });
    expect(fake.callsOf("import_adjust_rules")).toEqual([{ domain: "basic", batch: "B", path: "/tmp/r.yaml", mode }]);
    expect(props.onRulesChanged).toHaveBeenCalledTimes(1);
    confirm.mockRestore();
  });

  it.each([
    ["删除", "revoke_adjust_rule", { ok: false, error: "不存在" }, "删除规则失败：不存在"],
    ["全部清空", "clear_adjust_rules", { ok: false }, "清空失败：未知错误"],
    ["导出", "export_adjust_rules", { ok: false, error: "磁盘满" }, "导出失败：磁盘满"],
    ["导入", "import_adjust_rules", { ok: false, error: "格式错" }, "导入失败：格式错"],
  ])("%s answered with ok false is a failure, and the host hears of no change", async (button, cmd, answer, shown) => {
    fake
      .on("list_adjust_rules", { rules: RULES })
      .on(cmd, answer)
      .on("plugin:dialog|save", "/tmp/r.yaml")
      .on("plugin:dialog|open", "/tmp/r.yaml");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const { props } = show();
    await until(() => expect(screen.getAllByText(button).length).toBeGreaterThan(0));
    fireEvent.click(screen.getAllByText(button)[0]);
    await until(() => expect(bubbles()).toEqual([shown]));
    expect(props.onRulesChanged).not.toHaveBeenCalled();
    confirm.mockRestore();
  });

  it("an import of several files, or none, does nothing", async () => {
    fake.on("plugin:dialog|open", ["/a.yaml", "/b.yaml"]).on("import_adjust_rules", { imported: 1 });
    show();
    await settle();
    fireEvent.click(screen.getByText("导入"));
    await settle();
    expect(fake.count("import_adjust_rules")).toBe(0);
    expect(bubbles()).toEqual([]);
  });
});

describe("chat memory", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(async () => {
    await vi.advanceTimersByTimeAsync(0);
    vi.useRealTimers();
  });

  const stored = (n: number, tag = "A") =>
    Array.from({ length: n }, (_, i) => ({ id: `${tag}${i}`, role: "user", content: `${tag}${i}`, timestamp: i }));

  it("keeps 25 messages on screen and saves their last 20, 500 ms after the last change", async () => {
    fake.on("load_adjust_history", { messages: stored(25) });
    show();
    await tick(0);
    expect(bubbles()).toHaveLength(25);
    await tick(499);
    expect(fake.count("save_adjust_history")).toBe(0);
    await tick(1);
    expect(fake.count("save_adjust_history")).toBe(1);
    expect(savedMessages().map((m) => m.id)).toEqual(
      stored(25)
        .slice(5)
        .map((m) => m.id),
    );
    expect(fake.callsOf("save_adjust_history")[0]).toMatchObject({ domain: "basic", batch: "B", partyId: "P1" });
  });

  it("in global mode loads and saves nothing", async () => {
    show({ batch: "全局", partyId: null });
    await tick(0);
    send("x");
    await tick(2000);
    expect(fake.count("load_adjust_history")).toBe(0);
    expect(fake.count("save_adjust_history")).toBe(0);
    expect(fake.callsOf("chat_adjust")[0].partyId).toBeNull();
  });

  it("a late reply of case A lands in A's conversation and memory file, never under B, while B loads slowly", async () => {
    fake.on("load_adjust_history", (a: Args) =>
      a.partyId === "PB"
        ? new Promise((resolve) => setTimeout(() => resolve({ messages: stored(2, "B") }), 600))
        : { messages: stored(3, "A") },
    );
    const replyA = fake.hold("chat_adjust");
    const { rerender } = show({ partyId: "PA" });
    await tick(0);
    send("A 的请求");
    await tick(0);
    rerender({ partyId: "PB" });
    expect(bubbles()).toEqual([]);
    // A's waiting save went at once, for A.
    expect(fake.callsOf("save_adjust_history").map((c) => c.partyId)).toEqual(["PA"]);
    expect(savedMessages().map((m) => m.content)).toEqual(["A0", "A1", "A2", "A 的请求"]);
    replyA.resolve({ reply: "A 的回复", operations: [OP] });
    await tick(0);
    // No view shows A: its reply is written at once, into A's file.
    expect(fake.callsOf("save_adjust_history").map((c) => c.partyId)).toEqual(["PA", "PA"]);
    expect(savedMessages().map((m) => m.content)).toEqual(["A0", "A1", "A2", "A 的请求", "A 的回复"]);
    expect(savedMessages().at(-1)?.operations).toEqual([OP]);
    expect(bubbles()).toEqual([]);
    await tick(600);
    expect(bubbles()).toEqual(["B0", "B1"]);
    expect(screen.queryByText("应用此操作")).toBeNull();
    await tick(500);
    const underB = fake.callsOf("save_adjust_history").filter((c) => c.partyId === "PB");
    expect(underB).toHaveLength(1);
    expect((JSON.parse(String(underB[0].messagesJson)) as AdjustChatMessage[]).map((m) => m.content)).toEqual([
      "B0",
      "B1",
    ]);
    // Back to A: its conversation as it stands, with the reply's pending buttons, not loaded again.
    rerender({ partyId: "PA" });
    expect(bubbles()).toEqual(["A0", "A1", "A2", "A 的请求", "A 的回复"]);
    expect(screen.getByText("应用此操作")).toBeEnabled();
    expect(fake.callsOf("load_adjust_history").map((c) => c.partyId)).toEqual(["PA", "PB"]);
  });

  it("a late apply's note lands in its own case, and the view of another case hears of no change", async () => {
    fake.on("chat_adjust", { reply: "好", operations: [OP] });
    const applied = fake.hold("apply_adjust");
    const { rerender, props } = show({ partyId: "PA" });
    await tick(0);
    send("改");
    await tick(0);
    fireEvent.click(screen.getByText("应用此操作"));
    await tick(0);
    const elsewhere = vi.fn();
    rerender({ partyId: "PB", onRulesChanged: elsewhere });
    applied.resolve({ applied: 1, total_rules: 1, warnings: [] });
    await tick(0);
    expect(elsewhere).not.toHaveBeenCalled();
    expect(props.onRulesChanged).toHaveBeenCalledTimes(1);
    expect(savedMessages().map((m) => m.content)).toEqual(["改", "好", "已应用 1 项"]);
    rerender({ partyId: "PA" });
    expect(bubbles()).toEqual(["改", "好", "已应用 1 项"]);
    expect(screen.queryByText("应用此操作")).toBeNull();
  });

  it("a case opened anew shows its loaded conversation without pending buttons", async () => {
    fake.on("load_adjust_history", {
      messages: [{ id: "m1", role: "assistant", content: "旧", timestamp: 1, operations: [OP] }],
    });
    show({ partyId: "PC" });
    await tick(0);
    expect(bubbles()).toEqual(["旧"]);
    expect(screen.queryByText("应用此操作")).toBeNull();
  });

  it("a reply that lands while the view is drawn away from its case, before the view lets go of it, is written", async () => {
    const late: AdjustChatMessage = { id: "late", role: "assistant", content: "迟到的回复", timestamp: 9 };
    // Lands A's reply in the commit that shows B: A's listener is still there, so
    // the change is left to a view that no longer draws A.
    function Landing({ partyId }: { partyId: string }) {
      const store = useAnswerStore();
      useLayoutEffect(() => {
        if (partyId !== "PB") return;
        store.write<{ messages: AdjustChatMessage[] }>(answerKey("adjust-chat", "basic", "B", "PA"), (h) => ({
          ...h!,
          messages: [...h!.messages, late],
        }));
      }, [partyId, store]);
      return null;
    }
    fake.on("load_adjust_history", (a: Args) => ({ messages: a.partyId === "PA" ? stored(2, "A") : [] }));
    const props = { domain: "basic", batch: "B", emptyHint: "空", describeOp: describeTableOp };
    const hooks = { applyNote: () => "", onRulesChanged: vi.fn() };
    const both = (partyId: string) => (
      <>
        <AdjustChat {...props} {...hooks} partyId={partyId} />
        <Landing partyId={partyId} />
      </>
    );
    const view = render(both("PA"));
    await tick(500);
    expect(fake.callsOf("save_adjust_history").map((c) => c.partyId)).toEqual(["PA"]);
    view.rerender(both("PB"));
    await tick(0);
    expect(fake.callsOf("save_adjust_history").map((c) => c.partyId)).toEqual(["PA", "PA"]);
    expect(savedMessages().map((m) => m.content)).toEqual(["A0", "A1", "迟到的回复"]);
  });

  it("closing the view sends a waiting save at once", async () => {
    const { unmount } = show();
    await tick(0);
    send("最后一句");
    await tick(100);
    expect(fake.count("save_adjust_history")).toBe(0);
    unmount();
    expect(fake.count("save_adjust_history")).toBe(1);
    expect(savedMessages().map((m) => m.content)).toEqual(["最后一句", "回复:最后一句"]);
  });
});
