import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { CaseList, type CaseListProps } from "./CaseList";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const FOLDERS = ["张三_HT1", "李四_HT2", "王五_HT3", "补充/赵六_HT4"];
const CASES: CaseRow[] = [
  { name: "张三", party_id: "P1", has_index: true, has_docx: false },
  { name: "李四", party_id: "P2", has_index: true, has_docx: true },
  { name: "赵六", party_id: "P4" },
];

beforeEach(() => {
  fake.on("caselist_list_aliases", (a: Args) => ({
    ok: true,
    aliases: a.batch === "B" ? { 李四_HT2: "李四（重点）" } : {},
  }));
});

function show(overrides: Partial<CaseListProps> = {}) {
  const props: CaseListProps = {
    folders: FOLDERS,
    cases: CASES,
    selectedFolder: null,
    onSelect: vi.fn(),
    hasBatch: true,
    batch: "B",
    checkedFolders: new Set(),
    onCheckedChange: vi.fn(),
    onChanged: vi.fn(),
    ...overrides,
  };
  const frame = renderInFrame(<CaseList {...props} />);
  return { ...frame, props };
}

const rows = () => screen.queryAllByRole("listitem");
const row = (folder: string) => rows().find((r) => r.getAttribute("data-folder") === folder)!;

describe("CaseList", () => {
  it("lists every folder with its label, status dots and the count", async () => {
    const { probe } = show();
    await settle();
    expect(screen.getByText("案件（4）")).toBeInTheDocument();
    expect(rows().map((r) => r.getAttribute("data-folder"))).toEqual(FOLDERS);
    expect(within(row("张三_HT1")).getByTitle("已拆分")).toHaveClass("dot", "ok");
    expect(within(row("张三_HT1")).getByTitle("已生成起诉状")).not.toHaveClass("ok");
    expect(row("王五_HT3")).toHaveTextContent("未合帙");
    expect(probe.batch.visibleFolders).toEqual(FOLDERS);
  });

  it("shows an alias as the label with the folder in the tooltip", async () => {
    show();
    await settle();
    const label = within(row("李四_HT2")).getByText("李四（重点）");
    expect(label).toHaveAttribute("title", "原名：李四_HT2");
    expect(within(row("张三_HT1")).getByText("张三_HT1")).toHaveAttribute("title", "张三_HT1");
  });

  it("drops an alias answer for a batch no longer shown", async () => {
    const held = fake.hold("caselist_list_aliases");
    const { rerender, props } = show();
    rerender(<CaseList {...props} batch="C" />);
    await act(async () => held.resolve({ aliases: { 张三_HT1: "旧批次的别名" } }));
    await act(async () => held.resolve({ aliases: {} }));
    expect(screen.queryByText("旧批次的别名")).toBeNull();
    expect(fake.callsOf("caselist_list_aliases")).toEqual([{ batch: "B" }, { batch: "C" }]);
  });

  it("opens a case on a row click, but not on its check box", () => {
    const { props } = show();
    fireEvent.click(within(row("王五_HT3")).getByRole("checkbox"));
    expect(props.onSelect).not.toHaveBeenCalled();
    expect(props.onCheckedChange).toHaveBeenCalledWith(new Set(["王五_HT3"]));
    fireEvent.click(row("王五_HT3"));
    expect(props.onSelect).toHaveBeenCalledWith("王五_HT3");
  });

  // [case, where the key goes, key, opens]
  it.each([
    ["Enter on the row opens its case", "row", "Enter", true],
    ["another key on the row does not", "row", "a", false],
    ["Enter on its check box does not", "checkbox", "Enter", false],
  ])("%s", (_, target, key, opens) => {
    const { props } = show();
    const at = target === "row" ? row("李四_HT2") : within(row("李四_HT2")).getByRole("checkbox");
    at.focus();
    expect(document.activeElement).toBe(at);
    fireEvent.keyDown(at, { key });
    expect(props.onSelect).toHaveBeenCalledTimes(opens ? 1 : 0);
    if (opens) expect(props.onSelect).toHaveBeenCalledWith("李四_HT2");
  });

  it("lets Tab reach every row", () => {
    show();
    expect(rows().map((r) => r.tabIndex)).toEqual([0, 0, 0, 0]);
  });

  it("marks the selected folder", () => {
    show({ selectedFolder: "李四_HT2" });
    expect(row("李四_HT2")).toHaveClass("case-row", "selected");
    expect(row("张三_HT1")).not.toHaveClass("selected");
  });

  it("counts the ticked folders and ticks the header box when all visible ones are", () => {
    const { props, rerender } = show({ checkedFolders: new Set(["张三_HT1", "李四_HT2"]) });
    expect(screen.getByTitle("已勾选案件数（用于子集执行）")).toHaveTextContent("✓2");
    const all = screen.getByTitle("全选/取消全选当前列表") as HTMLInputElement;
    expect(all.checked).toBe(false);
    fireEvent.click(all);
    expect(props.onCheckedChange).toHaveBeenCalledWith(new Set(FOLDERS));
    rerender(<CaseList {...props} checkedFolders={new Set(FOLDERS)} />);
    expect((screen.getByTitle("全选/取消全选当前列表") as HTMLInputElement).checked).toBe(true);
  });

  it("has no check boxes without a change handler", () => {
    show({ onCheckedChange: undefined });
    expect(screen.queryAllByRole("checkbox")).toEqual([]);
  });

  it("says so for a batch without case folders", () => {
    show({ folders: [] });
    expect(screen.getByText("该批次暂无案件目录")).toBeInTheDocument();
    expect(screen.queryByTitle("全选/取消全选当前列表")).toBeNull();
  });

  it.each([
    ["without an onboarding opener", undefined, 0],
    ["with an onboarding opener", vi.fn(), 1],
  ])("shows the no-batch state %s", async (_what, onOpenOnboard, buttons) => {
    show({ hasBatch: false, batch: null, folders: [], cases: [], onOpenOnboard });
    await settle();
    expect(screen.getByTestId("case-list")).toHaveTextContent(
      "未选择批次（全局配置模式）不展示案件；请先选择或接入资产包",
    );
    expect(screen.queryAllByRole("button", { name: "接入资产包" })).toHaveLength(buttons);
    expect(screen.queryByTitle("全选/取消全选当前列表")).toBeNull();
    expect(fake.count("caselist_list_aliases")).toBe(0);
  });

  it("draws only the rows on screen of a large batch, and counts them all", () => {
    const many = Array.from({ length: 5000 }, (_, i) => `${String(i).padStart(4, "0")}_债务人${i}`);
    const { probe } = show({ folders: many, cases: [] });
    expect(screen.getByText("案件（5000）")).toBeInTheDocument();
    expect(rows().length).toBeGreaterThan(10);
    expect(rows().length).toBeLessThan(200);
    expect(probe.batch.visibleFolders).toHaveLength(5000);
  });
});
