import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RUNNER_FAILURES, SPLIT_RUN_FAILURE } from "../app/testing/runnerFailures";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { BatchOrganiseChat, type BatchOrganiseChatProps } from "./BatchOrganiseChat";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const FOLDERS = ["张三_1", "王五_3"];
const ok = (over: Record<string, unknown> = {}) => ({
  case: "P1",
  case_name: "张三",
  src: "/c/张三_1/诉状.docx",
  dst: "/o/诉状/张三.docx",
  status: "ok",
  move: false,
  external: false,
  note: "",
  ...over,
});
const GATHER = { 域: "文件", type: "归集", target: "诉状", value: "诉状", name: "" };
const SEARCH = { 域: "列表", type: "搜索", query: "王", fields: ["姓名"] };

function props(over: Partial<BatchOrganiseChatProps> = {}): BatchOrganiseChatProps {
  return {
    visible: true,
    onClose: vi.fn(),
    batch: "B",
    folders: FOLDERS,
    foldersKnown: true,
    batchRunning: false,
    applyOps: vi.fn(async () => []),
    onChanged: vi.fn(),
    ...over,
  };
}

function show(over: Partial<BatchOrganiseChatProps> = {}) {
  const p = props(over);
  const view = render(<BatchOrganiseChat {...p} />);
  return {
    p,
    view,
    rerender: (more: Partial<BatchOrganiseChatProps>) => view.rerender(<BatchOrganiseChat {...p} {...more} />),
  };
}

const input = () => screen.getByLabelText("整理需求");
async function send(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await settle();
}
const bubbles = () => screen.queryAllByTestId("organise-msg").map((m) => m.textContent);
const confirmButton = () => screen.queryByRole("button", { name: /确认执行|执行中…/ });

beforeEach(() => {
  fake.on("fileops_chat", { ok: true, reply: "好的", operations: [] });
  fake.on("fileops_plan", { ok: true, actions: [ok()], warnings: [] });
  fake.on("fileops_apply", {
    ok: true,
    done: 1,
    skipped: 0,
    errors: [],
    detail: [{ ok: true, dst: "/o/诉状/张三.docx" }],
  });
});

describe("sending a request", () => {
  it("always sends the history (first '[]') and the folders, never files", async () => {
    show();
    await send("  只看姓王的 ");
    await send("按序号降序");
    const calls = fake.callsOf("fileops_chat");
    expect(calls[0]).toEqual({
      batch: "B",
      message: "只看姓王的",
      history: "[]",
      files: null,
      folders: JSON.stringify(FOLDERS),
    });
    expect(JSON.parse(calls[1].history as string)).toEqual([
      { role: "user", content: "只看姓王的" },
      { role: "assistant", content: "好的" },
    ]);
    expect(calls[1].files).toBeNull();
  });

  it("sends a reply's warnings back with the next request", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [], warnings: ["没有看懂：x"] });
    show();
    await send("x");
    await send("y");
    expect(JSON.parse(fake.callsOf("fileops_chat")[1].history as string)[1].content).toBe(
      "r\n（系统提示：没有看懂：x）",
    );
  });

  it("applies list operations before the reply shows and asks no plan without file operations", async () => {
    fake.on("fileops_chat", { ok: true, reply: "只显示姓王的案件。", operations: [SEARCH] });
    let finish: (w: string[]) => void = () => {};
    const applyOps = vi.fn(() => new Promise<string[]>((r) => (finish = r)));
    show({ applyOps });
    await send("只看姓王的");
    expect(applyOps).toHaveBeenCalledWith([SEARCH]);
    expect(bubbles()).toEqual(["只看姓王的"]);
    await act(async () => finish(["别名保存失败"]));
    await settle();
    expect(bubbles()[1]).toBe("只显示姓王的案件。搜索「王」已生效⚠ 别名保存失败");
    expect(fake.count("fileops_plan")).toBe(0);
    expect(confirmButton()).toBeNull();
  });

  it.each([
    ["a chat answered ok false", { ok: false, error: "批次不存在" }, null, "解析失败：批次不存在"],
    ["a chat answered ok false without text", { ok: false }, null, "解析失败：未知错误"],
    [
      "a plan answered ok false",
      { ok: true, reply: "r", operations: [GATHER] },
      { ok: false, error: "坏" },
      "解析失败：坏",
    ],
  ])("shows %s as a failure", async (_what, chat, plan, expected) => {
    fake.on("fileops_chat", chat);
    if (plan) fake.on("fileops_plan", plan);
    show();
    await send("x");
    expect(bubbles()[1]).toBe(expected);
    expect(confirmButton()).toBeNull();
  });

  it.each(RUNNER_FAILURES)("reads a rejected chat through the views' failure reader: %s", async (_what, raw, shown) => {
    fake.fail("fileops_chat", raw);
    show();
    await send("x");
    expect(bubbles()[1]).toBe("解析失败：" + shown);
  });

  it("waits for the batch's case list: nothing goes out with the folders of a list still loading", async () => {
    const { rerender } = show({ folders: [], foldersKnown: false });
    fireEvent.change(input(), { target: { value: "只看姓王的" } });
    const button = screen.getByRole("button", { name: "发送" });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute("title", "案件列表加载中，加载完成后即可发送");
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(fake.count("fileops_chat")).toBe(0);
    rerender({ folders: FOLDERS, foldersKnown: true });
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(fake.callsOf("fileops_chat").map((c) => c.folders)).toEqual([JSON.stringify(FOLDERS)]);
  });

  it("shows a rejected chat and stays usable", async () => {
    fake.fail("fileops_chat", "Python 未找到");
    show();
    await send("x");
    expect(bubbles()[1]).toBe("解析失败：Python 未找到");
    expect(input()).not.toBeDisabled();
  });
});

describe("the plan and its confirmation", () => {
  it("lists every action with its mark, tags and style, and confirms with every action", async () => {
    const plan = [
      ok(),
      ok({ case_name: "李四", move: true }),
      ok({ case_name: "", case: "P3", status: "missing", src: "", dst: "", note: "未找到「诉状」" }),
      ok({ case_name: "王五", status: "conflict", external: true, dst: "/外/王五.docx" }),
    ];
    fake.on("fileops_chat", { ok: true, reply: "请确认", operations: [GATHER] });
    fake.on("fileops_plan", { ok: true, actions: plan, warnings: ["两项重名"] });
    const { p } = show();
    await send("把全部案件的诉状复制到「诉状」文件夹");
    expect(fake.callsOf("fileops_plan")[0]).toEqual({
      batch: "B",
      operations: JSON.stringify([GATHER]),
      files: null,
      targets: null,
    });
    expect(screen.getByText("逐文件清单：可执行 2 项 · 无命中 1 项 · 冲突跳过 1 项")).toBeInTheDocument();
    const lines = screen.getAllByTestId("fileops-action");
    expect(lines.map((l) => [l.textContent, l.className])).toEqual([
      ["⧉ 张三：诉状.docx → 张三.docx", "fileops-action fileops-ok"],
      ["✂ 李四：诉状.docx → 张三.docx源文件将被移除", "fileops-action fileops-ok"],
      ["· P3：（无文件）（未找到「诉状」）", "fileops-action fileops-missing"],
      ["· 王五：诉状.docx → /外/王五.docx批次外", "fileops-action fileops-conflict"],
    ]);
    expect(screen.getByText("⚠ 两项重名")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确认执行（2 项）" }));
    await settle();
    expect(fake.callsOf("fileops_apply")).toEqual([{ batch: "B", actions: JSON.stringify(plan) }]);
    expect(bubbles().at(-1)).toBe("执行完成：成功 1 项，跳过 0 项\n文件实际落盘目录：/o/诉状");
    expect(confirmButton()).toBeNull();
    expect(p.onChanged).toHaveBeenCalledTimes(1);
  });

  it("offers no confirmation without an ok action", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    fake.on("fileops_plan", { ok: true, actions: [ok({ status: "conflict" }), ok({ status: "error" })] });
    show();
    await send("x");
    expect(screen.getAllByTestId("fileops-action")).toHaveLength(2);
    expect(confirmButton()).toBeNull();
  });

  it.each([
    [
      "with its error",
      { ok: false, error: "批次不存在", skipped: 1 },
      "执行失败：批次不存在\n执行完成：成功 0 项，跳过 1 项",
    ],
    [
      "without an error",
      { ok: false, done: 1, errors: [{ case: "张三", op: "归集", error: "满" }] },
      "执行失败\n执行完成：成功 1 项，跳过 0 项，失败 1 项\n✗ 张三 归集: 满",
    ],
  ])("shows an apply answered ok false %s, drops the confirmation and reloads", async (_what, answer, expected) => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    fake.on("fileops_apply", answer);
    const { p } = show();
    await send("x");
    fireEvent.click(confirmButton()!);
    await settle();
    expect(bubbles().at(-1)).toBe(expected);
    expect(confirmButton()).toBeNull();
    expect(p.onChanged).toHaveBeenCalledTimes(1);
  });

  it("keeps the confirmation when the apply is rejected", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    fake.fail("fileops_apply", "子进程崩溃");
    const { p } = show();
    await send("x");
    fireEvent.click(confirmButton()!);
    await settle();
    expect(bubbles().at(-1)).toBe("执行失败：子进程崩溃");
    expect(confirmButton()).toHaveTextContent("确认执行（1 项）");
    expect(p.onChanged).not.toHaveBeenCalled();
  });

  it("shows a plan applied in parts whose third run was killed: how far it got and what the first two did, without the runner's lines", async () => {
    const [raw, shown] = SPLIT_RUN_FAILURE;
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    fake.fail("fileops_apply", raw);
    show();
    await send("x");
    fireEvent.click(confirmButton()!);
    await settle();
    expect(bubbles().at(-1)).toBe("执行失败：" + shown);
    expect(confirmButton()).toHaveTextContent("确认执行（1 项）");
  });

  it("keeps 确认执行 disabled during a whole-batch run, with the batch controls' reason", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    const { rerender } = show({ batchRunning: true });
    await send("把诉状归集");
    expect(confirmButton()).toBeDisabled();
    expect(confirmButton()).toHaveAttribute("title", "批处理运行中禁用防写冲突");
    fireEvent.click(confirmButton()!);
    await settle();
    expect(fake.count("fileops_apply")).toBe(0);
    rerender({ batchRunning: false });
    expect(confirmButton()).toBeEnabled();
  });

  it("cancelling drops the confirmation and sends nothing", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    show();
    await send("x");
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(confirmButton()).toBeNull();
    expect(fake.count("fileops_apply")).toBe(0);
  });
});

describe("the two jobs", () => {
  it("a confirm during a parse cannot start a second apply, and keeps a newer confirmation", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    const { p } = show();
    await send("first");
    const chat = fake.hold("fileops_chat");
    const apply = fake.hold("fileops_apply");
    await send("second");
    expect(screen.getByRole("button", { name: "解析中…" })).toBeDisabled();
    fireEvent.click(confirmButton()!);
    await settle();
    expect(fake.count("fileops_apply")).toBe(1);
    // The parse ends first: a new reply with its own confirmation, the apply still runs.
    fake.on("fileops_plan", { ok: true, actions: [ok(), ok({ case_name: "李四" })] });
    await act(async () => chat.resolve({ ok: true, reply: "新的", operations: [GATHER] }));
    await settle();
    const running = screen.getByRole("button", { name: "执行中…" });
    expect(running).toBeDisabled();
    fireEvent.click(running);
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(p.onClose).not.toHaveBeenCalled();
    await act(async () => apply.resolve({ ok: true, done: 1, skipped: 0 }));
    await settle();
    expect(fake.count("fileops_apply")).toBe(1);
    // The newer reply's confirmation stays.
    expect(confirmButton()).toHaveTextContent("确认执行（2 项）");
    expect(screen.getByRole("button", { name: "关闭" })).not.toBeDisabled();
  });

  it("shows 正在解析… and refuses closing while a request is parsed", async () => {
    const chat = fake.hold("fileops_chat");
    const { p, view } = show();
    await send("x");
    expect(screen.getByText("正在解析…")).toBeInTheDocument();
    expect(input()).toBeDisabled();
    fireEvent.click(view.container.querySelector(".onboard-overlay")!);
    expect(p.onClose).not.toHaveBeenCalled();
    await act(async () => chat.resolve({ ok: true, reply: "r", operations: [] }));
    await settle();
    fireEvent.click(view.container.querySelector(".onboard-overlay")!);
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("another batch", () => {
  it("drops the pending confirmation and keeps the conversation", async () => {
    fake.on("fileops_chat", { ok: true, reply: "r", operations: [GATHER] });
    const { rerender } = show();
    await send("x");
    expect(confirmButton()).not.toBeNull();
    rerender({ batch: "C" });
    await settle();
    expect(confirmButton()).toBeNull();
    expect(bubbles()).toHaveLength(2);
    expect(screen.getByText("对话整理 · 批次「C」")).toBeInTheDocument();
  });

  it("shows a reply for the former batch without applying it or offering it", async () => {
    const chat = fake.hold("fileops_chat");
    const applyOps = vi.fn(async () => []);
    const { rerender } = show({ applyOps });
    await send("x");
    rerender({ batch: "C", applyOps });
    await settle();
    await act(async () => chat.resolve({ ok: true, reply: "旧批次的回复", operations: [SEARCH, GATHER] }));
    await until(() => expect(bubbles()).toHaveLength(2));
    expect(bubbles()[1]).toContain("旧批次的回复");
    expect(bubbles()[1]).not.toContain("已生效");
    expect(applyOps).not.toHaveBeenCalled();
    expect(fake.count("fileops_plan")).toBe(0);
    expect(confirmButton()).toBeNull();
  });
});

describe("the dialog's frame", () => {
  it("shows the hint on an empty conversation, and keeps the conversation while hidden", async () => {
    const { rerender } = show();
    expect(screen.getByText("用自然语言整理批次案件，例如：")).toBeInTheDocument();
    expect(screen.getByText("· 把全部案件的诉状复制到「诉状」文件夹，命名为 姓名")).toBeInTheDocument();
    await send("x");
    rerender({ visible: false });
    expect(screen.queryByTestId("organise-chat")).toBeNull();
    rerender({ visible: true });
    expect(bubbles()).toEqual(["x", "好的"]);
  });

  it("Shift+Enter does not send; a blank input cannot be sent", async () => {
    show();
    fireEvent.change(input(), { target: { value: "a" } });
    fireEvent.keyDown(input(), { key: "Enter", shiftKey: true });
    fireEvent.change(input(), { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "发送" })).toBeDisabled();
    fireEvent.keyDown(input(), { key: "Enter" });
    await settle();
    expect(fake.count("fileops_chat")).toBe(0);
  });
});
