import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { BatchBar, type BatchBarProps } from "./BatchBar";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const statusLine = () => document.querySelector('[role="status"]');

const BATCHES: BatchRecord[] = [
  { name: "甲批次", taizhang_path: "/a/台账.xlsx", cases_dir: "/a/cases", output_dir: "/out/甲", pending: 2 },
  { name: "乙批次", taizhang_path: "/b/台账.xlsx", cases_dir: "/b/cases", output_dir: "/out/乙", profile: "消金" },
];

const ITEMS = [
  {
    id: "jurisdiction_basis",
    问题: "管辖法院按何种依据确定？",
    理由: "台账中未找到约定管辖列",
    选项: [{ label: "被告所在地" }, { label: "合同约定" }],
  },
  { id: "interest_basis", 问题: "逾期利息按何种口径主张？", 选项: [{ label: "按合同约定利率" }] },
];

beforeEach(() => {
  fake
    .on("list_profiles", { ok: true, profiles: [] })
    .on("plugin:dialog|open", (a: Args) => ((a.options as { directory?: boolean }).directory ? "/c" : "/t.xlsx"))
    .on("create_batch", { ok: true })
    .on("update_batch", { ok: true, jurisdiction_changed: false })
    .on("delete_batch", (a: Args) => ({ ok: true, name: a.batch, deleted_rules: [], deleted_output: null }))
    .on("batch_pending_items", { ok: true, items: ITEMS })
    .on("batch_confirm_item", { ok: true });
});

/** The bar with every callback writing what it was given into one log, in order;
 *  the reload takes a turn of the event loop, as the real one does. */
function show(over: Partial<BatchBarProps> = {}) {
  const log: string[] = [];
  const props: BatchBarProps = {
    batches: BATCHES,
    current: "甲批次",
    onSelect: (name) => log.push("select " + String(name)),
    onCreated: async () => {
      log.push("reload");
      await new Promise((r) => setTimeout(r, 0));
      log.push("reloaded");
    },
    onDeleted: (name) => log.push("deleted " + name),
    ...over,
  };
  const view = render(<BatchBar {...props} />);
  return { log, view, props };
}

const dialog = (testId: string) => screen.queryByTestId(testId);

describe("the batch bar", () => {
  it.each([
    ["the current batch has 2 open items", "甲批次", "待确认 (2)"],
    ["the current batch has none", "乙批次", null],
    ["no batch is current", null, null],
  ])("shows the pending button when %s", (_what, current, label) => {
    show({ current });
    const button = screen.queryByText(/待确认/, { selector: "button" });
    expect(button?.textContent ?? null).toBe(label);
    if (button) expect(button).toHaveClass("batch-pending-btn");
  });

  it("shows 自动接入 only when the layout can open the onboarding", () => {
    const { view, props } = show();
    expect(screen.queryByText("自动接入", { selector: "button" })).toBeNull();
    const onOpenOnboard = vi.fn();
    view.rerender(<BatchBar {...props} onOpenOnboard={onOpenOnboard} />);
    fireEvent.click(screen.getByText("自动接入", { selector: "button" }));
    expect(onOpenOnboard).toHaveBeenCalledOnce();
  });

  it("opens the export dialog for the current batch, and only with one", () => {
    const { view, props } = show({ current: null });
    const button = () => screen.getByText("导出", { selector: "button" });
    expect(button()).toBeDisabled();
    expect(button()).toHaveAttribute("title", "导出批次产物（打包 zip / 三表另存为）");
    view.rerender(<BatchBar {...props} current="乙批次" />);
    fireEvent.click(button());
    expect(within(dialog("export-dialog")!).getByText("导出批次「乙批次」")).toBeInTheDocument();
    fireEvent.click(within(dialog("export-dialog")!).getByText("×"));
    expect(dialog("export-dialog")).toBeNull();
  });

  it("reloads the list, then selects the new batch, then closes the form", async () => {
    const { log } = show();
    fireEvent.click(screen.getByTitle("人工新建批次"));
    fireEvent.change(screen.getByLabelText("批次名称"), { target: { value: "丙批次" } });
    fireEvent.click(screen.getByText("选台账 xlsx", { selector: "button" }));
    await until(() => screen.getByText("台账 ✓", { selector: "button" }));
    fireEvent.click(screen.getByText("选案件目录", { selector: "button" }));
    await until(() => screen.getByText("案件目录 ✓", { selector: "button" }));
    fireEvent.click(screen.getByText("创建并切换", { selector: "button" }));
    await until(() => expect(dialog("batch-form")).toBeNull());
    expect(log).toEqual(["reload", "reloaded", "select 丙批次"]);
  });

  it.each([
    [
      "the current batch, renamed: selected under its new name, then the old name's tabs closed",
      "甲批次",
      "甲批次（改）",
      ["reload", "reloaded", "select 甲批次（改）", "deleted 甲批次"],
    ],
    ["the current batch, not renamed: selected again", "甲批次", "甲批次", ["reload", "reloaded", "select 甲批次"]],
    [
      "another batch, renamed: nothing selected, the old name's tabs closed",
      "乙批次",
      "乙批次（改）",
      ["reload", "reloaded", "deleted 乙批次"],
    ],
  ])("after editing %s", async (_what, edited, name, expected) => {
    const { log } = show();
    fireEvent.click(screen.getByText("管理", { selector: "button" }));
    const row = document.querySelector(`[data-batch="${edited}"]`) as HTMLElement;
    fireEvent.click(within(row).getByText("编辑", { selector: "button" }));
    await settle();
    fireEvent.change(screen.getByLabelText("批次名称"), { target: { value: name } });
    fireEvent.click(screen.getByText("保存修改", { selector: "button" }));
    await until(() => expect(dialog("batch-form")).toBeNull());
    expect(log).toEqual(expected);
    expect(fake.callsOf("update_batch")[0]).toMatchObject({ batch: edited, name });
    expect(dialog("batch-manager")).toBeInTheDocument();
  });

  it.each([
    [
      "the current batch: no batch selected, then its tabs closed",
      "甲批次",
      ["reload", "reloaded", "select null", "deleted 甲批次"],
    ],
    ["another batch: only its tabs closed", "乙批次", ["reload", "reloaded", "deleted 乙批次"]],
  ])("after deleting %s", async (_what, name, expected) => {
    const { log } = show();
    fireEvent.click(screen.getByText("管理", { selector: "button" }));
    fireEvent.click(within(document.querySelector(`[data-batch="${name}"]`) as HTMLElement).getByText("删除"));
    fireEvent.click(screen.getByText("确认删除", { selector: "button" }));
    await until(() => expect(statusLine()).toHaveTextContent(`批次「${name}」已删除配置`));
    expect(log).toEqual(expected);
  });

  it("reads the open items when its button is clicked, and again after an answer", async () => {
    const { log, view, props } = show();
    expect(fake.count("batch_pending_items")).toBe(0);
    fireEvent.click(screen.getByText("待确认 (2)", { selector: "button" }));
    await until(() => expect(dialog("pending-items")).toBeInTheDocument());
    expect(fake.callsOf("batch_pending_items")).toEqual([{ batch: "甲批次" }]);
    expect(screen.getByRole("dialog")).toHaveAccessibleName("待确认项 · 甲批次");

    // The module drops the answered item; the reloaded list has one item left.
    fake.on("batch_pending_items", { ok: true, items: ITEMS.slice(1) });
    fireEvent.click(screen.getByText("被告所在地", { selector: "button" }));
    await until(() => expect(screen.queryByText("管辖法院按何种依据确定？")).toBeNull());
    expect(log).toEqual(["reload", "reloaded"]);
    expect(fake.callsOf("batch_confirm_item")).toEqual([
      { batch: "甲批次", itemId: "jurisdiction_basis", choice: "被告所在地" },
    ]);
    expect(fake.count("batch_pending_items")).toBe(2);

    // The count follows the reloaded list.
    view.rerender(<BatchBar {...props} batches={[{ ...BATCHES[0], pending: 1 }, BATCHES[1]]} />);
    expect(screen.getByText("待确认 (1)", { selector: "button" })).toBeInTheDocument();
  });

  it.each([
    ["fails", () => fake.fail("batch_pending_items", "读取失败")],
    ["is refused", () => fake.on("batch_pending_items", { ok: false, error: "读取失败" })],
  ])("keeps the old items when the read after an answer %s", async (_what, script) => {
    show();
    fireEvent.click(screen.getByText("待确认 (2)", { selector: "button" }));
    await until(() => expect(dialog("pending-items")).toBeInTheDocument());
    script();
    fireEvent.click(screen.getByText("合同约定", { selector: "button" }));
    await until(() => expect(screen.getByText("已确认并写入批次配置；重跑流水线后生效")).toBeInTheDocument());
    expect(screen.getByText("逾期利息按何种口径主张？")).toBeInTheDocument();
    expect(screen.getByText("合同约定 ✓", { selector: "button" })).toBeDisabled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["fails", () => fake.fail("batch_pending_items", "批次不存在：甲批次"), "批次不存在：甲批次"],
    ["has no list", () => fake.on("batch_pending_items", { ok: false, error: "x" }), "x"],
    ["is refused without a reason", () => fake.on("batch_pending_items", { ok: false }), "读取待确认项失败"],
  ])("opens the dialog with no items and says why when the read %s", async (_what, script, why) => {
    script();
    show();
    fireEvent.click(screen.getByText("待确认 (2)", { selector: "button" }));
    await until(() => expect(screen.getByText("无待确认项")).toBeInTheDocument());
    expect(document.querySelector('[role="alert"]')).toHaveTextContent(why);
  });

  it("forgets the reason of a failed read once a later read succeeds", async () => {
    fake.on("batch_pending_items", { ok: false, error: "x" });
    show();
    fireEvent.click(screen.getByText("待确认 (2)", { selector: "button" }));
    await until(() => expect(screen.getByText("无待确认项")).toBeInTheDocument());
    fireEvent.click(within(dialog("pending-items")!).getByRole("button", { name: "关闭" }));
    fake.on("batch_pending_items", { ok: true, items: ITEMS });
    fireEvent.click(screen.getByText("待确认 (2)", { selector: "button" }));
    await until(() => expect(screen.getByText("逾期利息按何种口径主张？")).toBeInTheDocument());
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });

  it("keeps a half-filled create form while it is closed", async () => {
    show();
    fireEvent.click(screen.getByTitle("人工新建批次"));
    fireEvent.change(screen.getByLabelText("批次名称"), { target: { value: "半成品" } });
    fireEvent.click(screen.getByText("取消", { selector: "button" }));
    expect(dialog("batch-form")).toBeNull();
    fireEvent.click(screen.getByTitle("人工新建批次"));
    expect(screen.getByLabelText("批次名称")).toHaveValue("半成品");
    await act(async () => {});
  });
});
