import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { RUNNER_FAILURES } from "../app/testing/runnerFailures";
import { until } from "../app/testing/until";
import { BatchManagerDialog } from "./BatchManagerDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The error and status lines, found without a role query: those walk the
// styles of every element of a dialog on each call, too slow in a retry loop.
const statusLine = () => document.querySelector('[role="status"]');

const BATCHES: BatchRecord[] = [
  { name: "甲批次", taizhang_path: "/a/台账.xlsx", cases_dir: "/a/cases", output_dir: "/out/甲", profile: "消金" },
  { name: "乙批次", taizhang_path: "/b/台账.xlsx", cases_dir: "/b/cases", output_dir: "/out/乙" },
];

function show(batches = BATCHES) {
  const props = {
    onClose: vi.fn(),
    onChanged: vi.fn(() => Promise.resolve()),
    onSelect: vi.fn(),
    onDeleted: vi.fn(),
  };
  const view = render(<BatchManagerDialog visible batches={batches} current="甲批次" {...props} />);
  return { ...props, view };
}

const row = (name: string) => document.querySelector(`[data-batch="${name}"]`) as HTMLElement;

function askDelete(name: string, boxes: { rules?: boolean; output?: boolean } = {}) {
  fireEvent.click(within(row(name)).getByText("删除", { selector: "button" }));
  if (boxes.rules) fireEvent.click(screen.getByLabelText("同时删除调整规则与审计文件（不可恢复）"));
  if (boxes.output) fireEvent.click(screen.getByLabelText(/同时删除输出目录/));
  fireEvent.click(screen.getByText("确认删除", { selector: "button" }));
}

describe("the batch manager", () => {
  it("lists every batch with its tags and paths", () => {
    show();
    expect(row("甲批次")).toHaveClass("batch-mgmt-row", "current");
    expect(row("甲批次")).toHaveTextContent("甲批次当前消金");
    expect(row("乙批次")).not.toHaveClass("current");
    const path = within(row("乙批次")).getByText("台账 /b/台账.xlsx · 输出 /out/乙");
    expect(path).toHaveAttribute("title", "/b/台账.xlsx\n/b/cases\n/out/乙");
  });

  it("says when there is no batch", () => {
    show([]);
    expect(screen.getByText("暂无批次")).toHaveClass("batch-mgmt-empty");
  });

  it.each<[string, unknown, { rules?: boolean; output?: boolean }, string]>([
    [
      "nothing but the configuration",
      { ok: true, name: "乙批次", deleted_rules: [], deleted_output: null },
      {},
      "批次「乙批次」已删除配置",
    ],
    [
      "the rules and the output folder",
      { ok: true, name: "乙批次", deleted_rules: ["r1.yaml", "audit/a.jsonl"], deleted_output: "/out/乙" },
      { rules: true, output: true },
      "批次「乙批次」已删除配置、2 个规则/审计文件、输出目录 /out/乙",
    ],
    ["an answer that names no batch", { ok: true }, {}, "批次「乙批次」已删除配置"],
  ])("sums up a delete of %s", async (_what, answer, boxes, line) => {
    fake.on("delete_batch", answer);
    const { onChanged, onDeleted } = show();
    askDelete("乙批次", boxes);
    await until(() => expect(statusLine()).toHaveTextContent(line));
    expect(fake.callsOf("delete_batch")).toEqual([
      { batch: "乙批次", withRules: !!boxes.rules, withOutput: !!boxes.output },
    ]);
    expect(onChanged).toHaveBeenCalledOnce();
    expect(onDeleted).toHaveBeenCalledWith("乙批次");
    expect(screen.queryByText(/确认删除批次/)).toBeNull();
  });

  it.each([
    [
      "the module's refusal",
      () => fake.on("delete_batch", { ok: false, error: "拒绝删除输出目录" }),
      "拒绝删除输出目录",
    ],
    ["a refusal without a reason", () => fake.on("delete_batch", { ok: false }), "删除失败"],
    [
      "the runner's failure text",
      () => fake.fail("delete_batch", "cwd=/r\nPYTHONPATH=/r\n批次不存在：乙批次"),
      "批次不存在：乙批次",
    ],
  ])("keeps the batch on %s and shows why once the confirmation is closed", async (_what, script, error) => {
    script();
    const { onChanged, onDeleted, onSelect } = show();
    askDelete("乙批次");
    await until(() => expect(screen.getByText("确认删除", { selector: "button" })).toBeEnabled());
    expect(onChanged).not.toHaveBeenCalled();
    expect(onDeleted).not.toHaveBeenCalled();
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("取消", { selector: "button" }));
    expect(statusLine()).toHaveTextContent(error);
    expect(statusLine()?.textContent).not.toContain("undefined");
  });

  it.each(RUNNER_FAILURES)("shows a failed delete: %s", async (_what, raw, shown) => {
    fake.fail("delete_batch", raw);
    const { onDeleted } = show();
    askDelete("乙批次");
    await until(() => expect(screen.getByText("确认删除", { selector: "button" })).toBeEnabled());
    fireEvent.click(screen.getByText("取消", { selector: "button" }));
    expect(statusLine()?.textContent).toBe(shown);
    expect(onDeleted).not.toHaveBeenCalled();
  });

  it("names why the list could not be read again after a delete, without the runner's folder lines", async () => {
    fake.on("delete_batch", { ok: true, name: "乙批次" });
    const { onChanged } = show();
    onChanged.mockImplementation(() => Promise.reject("cwd=/r\nPYTHONPATH=/r\nbatches.json 损坏\n"));
    askDelete("乙批次");
    await until(() =>
      expect(statusLine()?.textContent).toBe("批次「乙批次」已删除配置（批次列表刷新失败：batches.json 损坏）"),
    );
  });

  it("starts every confirmation unticked and locks everything while deleting", async () => {
    const held = fake.hold("delete_batch");
    const { onClose } = show();
    askDelete("甲批次", { rules: true });
    expect(screen.getByText("删除中…", { selector: "button" })).toBeDisabled();
    expect(screen.getByText("取消", { selector: "button" })).toBeDisabled();
    expect(within(row("乙批次")).getByText("编辑", { selector: "button" })).toBeDisabled();
    fireEvent.click(document.querySelector(".onboard-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    held.resolve({ ok: false, error: "x" });
    await until(() => expect(screen.getByText("确认删除", { selector: "button" })).toBeEnabled());
    fireEvent.click(screen.getByText("取消", { selector: "button" }));
    fireEvent.click(within(row("甲批次")).getByText("删除", { selector: "button" }));
    expect(screen.getByLabelText("同时删除调整规则与审计文件（不可恢复）")).not.toBeChecked();
    expect(screen.getByLabelText("同时删除输出目录 /out/甲（不可恢复）")).not.toBeChecked();
  });
});
