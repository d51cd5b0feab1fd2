import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle } from "../app/testing/until";
import { TableAdjustPanel, type TableAdjustPanelProps } from "./TableAdjustPanel";
import { GLOBAL_TABLE_ADJUST_HINT, NO_BATCH_TEXT, TABLE_ADJUST_HINTS } from "./tableAdjust";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const ROWS = [
  { 案件识别码: "P1", 联系电话: "138" },
  { 案件识别码: "P2", 联系电话: "" },
];

function show(over: Partial<TableAdjustPanelProps>) {
  const props: TableAdjustPanelProps = {
    domain: "element",
    title: "要素",
    rows: ROWS,
    batch: "B",
    partyId: "P1",
    onRulesChanged: vi.fn(),
    ...over,
  };
  render(<TableAdjustPanel {...props} />);
}

beforeEach(() => {
  fake.on("list_adjust_rules", { rules: [] }).on("load_adjust_history", { messages: [] });
});

describe("TableAdjustPanel", () => {
  it.each([
    ["an editor and a case", { editor: <div>编辑器</div> }],
    ["no editor", {}],
  ])("without a batch, ignores %s: the global text and a chat for 全局 without a case", async (_what, extra) => {
    show({ batch: null, ...extra });
    await settle();
    expect(screen.getByText(NO_BATCH_TEXT)).toBeInTheDocument();
    expect(screen.queryByText("编辑器")).toBeNull();
    expect(document.querySelector("table")).toBeNull();
    expect(screen.getByText(GLOBAL_TABLE_ADJUST_HINT)).toBeInTheDocument();
    expect(screen.getByText("全局调整规则（0 条）")).toBeInTheDocument();
    expect(fake.callsOf("list_adjust_rules")).toEqual([{ domain: "element", batch: "全局" }]);
    expect(fake.count("load_adjust_history")).toBe(0);
  });

  it("with a batch and an editor, shows the editor in place of the grid and chats about the case", async () => {
    show({ domain: "basic", editor: <div>编辑器</div>, filterHint: "已按勾选过滤：仅显示 2 个案件" });
    await settle();
    expect(screen.getByText("编辑器")).toBeInTheDocument();
    expect(document.querySelector("table")).toBeNull();
    expect(screen.queryByText("已按勾选过滤：仅显示 2 个案件")).toBeNull();
    expect(screen.getByText(TABLE_ADJUST_HINTS.basic)).toBeInTheDocument();
    expect(fake.callsOf("load_adjust_history")).toEqual([{ domain: "basic", batch: "B", partyId: "P1" }]);
  });

  it.each([
    ["要素", "要素（2 行）"],
    ["", null],
  ])("with a batch and the title %j, the filter note above the grid", async (title, line) => {
    show({ title, filterHint: "已按勾选过滤：仅显示 2 个案件" });
    await settle();
    expect(screen.getByText("已按勾选过滤：仅显示 2 个案件")).toBeInTheDocument();
    expect(document.querySelectorAll("tbody tr")).toHaveLength(2);
    expect(document.querySelector(".table-grid-title")?.textContent ?? null).toBe(line);
    expect(screen.getByText("批次「B」调整规则（0 条）")).toBeInTheDocument();
  });
});
