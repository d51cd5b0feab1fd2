import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { until } from "../app/testing/until";
import { PendingItemsDialog } from "./PendingItemsDialog";
import type { PendingItem } from "./pendingItems";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const alertLine = () => document.querySelector('[role="alert"]');

const ITEMS: PendingItem[] = [
  {
    id: "basis",
    问题: "管辖法院按何种依据确定？",
    理由: "台账中未找到约定管辖列",
    选项: [{ label: "被告所在地" }, { label: "合同约定" }],
  },
  { id: "interest", 问题: "逾期利息按何种口径主张？", 选项: [{ label: "按合同约定利率" }, { label: "按 LPR 四倍" }] },
  { id: "bare" },
];

function show(onChanged = vi.fn(() => Promise.resolve())) {
  const onClose = vi.fn();
  const view = render(
    <PendingItemsDialog visible batch="甲批次" items={ITEMS} onClose={onClose} onChanged={onChanged} />,
  );
  return { onClose, onChanged, view };
}

const card = (id: string) => document.querySelector(`[data-item="${id}"]`) as HTMLElement;
const optionsOf = (id: string) => within(card(id)).queryAllByRole("button");
const texts = (id: string) => optionsOf(id).map((b) => [b.textContent, (b as HTMLButtonElement).disabled]);

describe("the pending items dialog", () => {
  it("shows each item's question, reason and options; an item without them its id alone", () => {
    show();
    expect(within(card("basis")).getByText("台账中未找到约定管辖列")).toHaveClass("confirm-item-why");
    expect(card("interest").querySelector(".confirm-item-why")).toBeNull();
    expect(within(card("bare")).getByText("bare")).toHaveClass("confirm-item-q");
    expect(optionsOf("bare")).toEqual([]);
  });

  it("while a confirmation runs: its options read …, nothing can be clicked, nothing closes", async () => {
    const held = fake.hold("batch_confirm_item");
    const { onClose, onChanged } = show();
    fireEvent.click(within(card("basis")).getByText("合同约定", { selector: "button" }));
    expect(texts("basis")).toEqual([
      ["…", true],
      ["…", true],
    ]);
    expect(texts("interest")).toEqual([
      ["按合同约定利率", true],
      ["按 LPR 四倍", true],
    ]);
    expect(screen.getByLabelText("关闭")).toBeDisabled();
    fireEvent.click(document.querySelector(".onboard-overlay")!);
    expect(onClose).not.toHaveBeenCalled();

    // Chosen, but the host's reload still runs: the choice is marked, the rest still wait.
    let reloaded!: () => void;
    onChanged.mockImplementation(() => new Promise<void>((r) => (reloaded = r)));
    held.resolve({ ok: true });
    await until(() =>
      expect(texts("basis")).toEqual([
        ["…", true],
        ["合同约定 ✓", true],
      ]),
    );
    expect(screen.getByLabelText("关闭")).toBeDisabled();
    reloaded();
    await until(() => expect(screen.getByLabelText("关闭")).toBeEnabled());
  });

  it("marks a chosen answer and keeps its card answered; the other cards stay open", async () => {
    fake.on("batch_confirm_item", { ok: true });
    const { onChanged } = show();
    fireEvent.click(within(card("basis")).getByText("被告所在地", { selector: "button" }));
    await until(() =>
      expect(within(card("basis")).getByText("已确认并写入批次配置；重跑流水线后生效")).toHaveClass(
        "confirm-item-done",
      ),
    );
    expect(texts("basis")).toEqual([
      ["被告所在地 ✓", true],
      ["合同约定", true],
    ]);
    expect(within(card("basis")).getByText("被告所在地 ✓", { selector: "button" })).toHaveClass(
      "confirm-item-opt",
      "chosen",
    );
    expect(texts("interest")).toEqual([
      ["按合同约定利率", false],
      ["按 LPR 四倍", false],
    ]);
    expect(onChanged).toHaveBeenCalledOnce();
    expect(fake.callsOf("batch_confirm_item")).toEqual([{ batch: "甲批次", itemId: "basis", choice: "被告所在地" }]);
  });

  it("keeps the marks while hidden and shown again", async () => {
    fake.on("batch_confirm_item", { ok: true });
    const { view, onClose, onChanged } = show();
    fireEvent.click(within(card("interest")).getByText("按 LPR 四倍", { selector: "button" }));
    await until(() =>
      expect(within(card("interest")).getByText("按 LPR 四倍 ✓", { selector: "button" })).toBeInTheDocument(),
    );
    const again = (visible: boolean) => (
      <PendingItemsDialog visible={visible} batch="甲批次" items={ITEMS} onClose={onClose} onChanged={onChanged} />
    );
    view.rerender(again(false));
    expect(screen.queryByTestId("pending-items")).toBeNull();
    view.rerender(again(true));
    expect(within(card("interest")).getByText("按 LPR 四倍 ✓", { selector: "button" })).toBeDisabled();
  });

  it.each([
    [
      "the module's error verbatim",
      () => fake.on("batch_confirm_item", { ok: false, error: "选项无效：合同约定" }),
      "选项无效：合同约定",
    ],
    ["确认失败 for an empty error", () => fake.on("batch_confirm_item", { ok: false, error: "" }), "确认失败"],
    ["the failure text of the call", () => fake.fail("batch_confirm_item", "batch 无 RESULT 行"), "batch 无 RESULT 行"],
  ])("shows %s and leaves the item open", async (_what, script, error) => {
    script();
    const { onChanged } = show();
    fireEvent.click(within(card("basis")).getByText("合同约定", { selector: "button" }));
    await until(() => expect(alertLine()).toHaveTextContent(error));
    expect(texts("basis")).toEqual([
      ["被告所在地", false],
      ["合同约定", false],
    ]);
    expect(onChanged).not.toHaveBeenCalled();
  });
});
