import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { SharedFilesDialog } from "./SharedFilesDialog";
import { RUNNER_FAILURES, SPLIT_RUN_FAILURE } from "../app/testing/runnerFailures";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const FOLDERS = ["张三_1", "李四_2", "王五_3"];
const CASES = [
  { name: "张三", party_id: "P1" },
  { name: "李四", party_id: "P2" },
  { name: "王五", party_id: "P3" },
];
const action = (over: Record<string, unknown>) => ({
  case: "P1",
  case_name: "张三",
  src: "/x/营业执照.pdf",
  dst: "/o/files/P1/营业执照.pdf",
  status: "ok",
  move: false,
  external: false,
  note: "",
  ...over,
});

beforeEach(() => {
  fake
    .on("inspect_dashboard", { cases: CASES })
    .on("list_cases", FOLDERS)
    .on("console_append", null)
    .on("plugin:dialog|open", ["/x/营业执照.pdf", "/x/公告.pdf"])
    .on("fileops_plan", { ok: true, actions: [action({}), action({ case: "P2", case_name: "李四" })] })
    .on("fileops_apply", { ok: true, done: 2, skipped: 0, errors: [], detail: [] });
});

async function show({ checked = [] as string[], visible = FOLDERS } = {}) {
  const onDone = vi.fn();
  const onClose = vi.fn();
  const frame = renderInFrame(<SharedFilesDialog visible batch="B" onClose={onClose} onDone={onDone} />);
  act(() => frame.probe.batch.setBatches([{ name: "B", output_dir: "/o", cases_dir: "/c" }]));
  act(() => frame.probe.batch.selectBatch("B"));
  await until(() => expect(frame.probe.batch.dashboard).not.toBeNull());
  act(() => frame.probe.batch.setCheckedFolders(new Set(checked)));
  act(() => frame.probe.batch.setVisibleFolders(visible));
  await settle();
  return { ...frame, onDone, onClose };
}

const previewButton = () => screen.getByRole("button", { name: /^预览复制计划|^生成中/ });
const chips = () =>
  [...document.querySelectorAll(".shared-files-chip")].map(
    (c) => c.getAttribute("data-alias") + ":" + c.firstChild?.textContent,
  );

async function choose() {
  fireEvent.click(screen.getByRole("button", { name: "选择文件…" }));
  await settle();
}

describe("choosing files", () => {
  it("asks the dialog for several files without filter, and numbers them", async () => {
    await show();
    expect(screen.getByText("选择要复制到案件材料的外部文件（只读复制，重名不覆盖）")).toBeInTheDocument();
    await choose();
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({
      options: {
        multiple: true,
        directory: false,
        title: "选择要复制到案件材料的共享文件（如营业执照、许可证、公告）",
      },
    });
    expect(chips()).toEqual(["附件1:营业执照.pdf", "附件2:公告.pdf"]);
    fake.on("plugin:dialog|open", "/x/许可证.pdf");
    await choose();
    fireEvent.click(screen.getByRole("button", { name: "移除 营业执照.pdf" }));
    fake.on("plugin:dialog|open", ["/x/公告.pdf", "/x/执照副本.pdf"]);
    await choose();
    expect(chips()).toEqual(["附件2:公告.pdf", "附件3:许可证.pdf", "附件1:执照副本.pdf"]);
  });

  it("changes nothing when the dialog is cancelled", async () => {
    fake.on("plugin:dialog|open", null);
    await show();
    await choose();
    expect(chips()).toEqual([]);
    expect(previewButton()).toBeDisabled();
  });
});

describe("scopes and the preview", () => {
  it.each([
    ["ticked cases", { checked: ["李四_2"] }, "勾选案件（1）", ["P2"]],
    ["fewer shown than all", { visible: ["王五_3", "张三_1"] }, "当前筛选结果（2）", ["P3", "P1"]],
    ["every case shown", {}, "全部案件（3）", null],
  ])("the default scope with %s", async (_what, setup, selected, targets) => {
    await show(setup);
    expect(screen.getByLabelText(selected)).toBeChecked();
    await choose();
    const n = targets ? targets.length : 3;
    fireEvent.click(screen.getByRole("button", { name: `预览复制计划（${n} 案件 × 2 文件）` }));
    await settle();
    expect(fake.callsOf("fileops_plan")[0]).toEqual({
      batch: "B",
      operations: JSON.stringify([{ type: "复制到各案件", sources: ["附件1", "附件2"], value: "", 证明事项: "" }]),
      files: JSON.stringify({ 附件1: "/x/营业执照.pdf", 附件2: "/x/公告.pdf" }),
      targets: targets ? JSON.stringify(targets) : null,
    });
  });

  it("disables an empty scope and never sends an empty target list", async () => {
    await show({ checked: ["无名_9"], visible: [] });
    expect(screen.getByLabelText("勾选案件（0）")).toBeDisabled();
    expect(screen.getByLabelText("当前筛选结果（0）")).toBeDisabled();
    // The ticked folder joins no case: the default falls through to all cases.
    expect(screen.getByLabelText("全部案件（3）")).toBeChecked();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    expect(fake.callsOf("fileops_plan").map((a: Args) => a.targets)).toEqual([null]);
  });

  it("shows a plan of conflicts only with a disabled confirm button and its reason", async () => {
    fake.on("fileops_plan", {
      ok: true,
      actions: [
        action({ status: "conflict" }),
        action({ status: "conflict", case_name: "李四" }),
        action({ status: "error", note: "不是普通文件" }),
      ],
    });
    await show();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    expect(screen.getByText("将复制 0 项，跳过 2 项（目标已存在，不覆盖）")).toBeInTheDocument();
    const rows = screen.getAllByTestId("shared-files-action");
    expect(rows.map((r) => [r.textContent, r.className])).toEqual([
      ["张三 ← 营业执照.pdf已存在·跳过", "shared-files-action shared-files-conflict"],
      ["李四 ← 营业执照.pdf已存在·跳过", "shared-files-action shared-files-conflict"],
      ["张三 ← 营业执照.pdf不是普通文件", "shared-files-action shared-files-error"],
    ]);
    const confirm = screen.getByRole("button", { name: "确认复制（0 项）" });
    expect(confirm).toBeDisabled();
    expect(confirm).toHaveAttribute("title", "无可执行项（全部冲突或错误）");
  });

  it.each(RUNNER_FAILURES)(
    "reads a rejected preview through the views' failure reader: %s",
    async (_what, raw, shown) => {
      fake.fail("fileops_plan", raw);
      await show();
      await choose();
      fireEvent.click(previewButton());
      await settle();
      const warnings = [...document.querySelectorAll(".organise-warning")].map((w) => w.textContent);
      expect(warnings).toEqual(["⚠ " + shown]);
    },
  );

  it("shows a failed preview as its warning", async () => {
    fake.fail("fileops_plan", "子进程崩溃");
    await show();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    expect(screen.getByText("⚠ 子进程崩溃")).toBeInTheDocument();
    expect(screen.queryByTestId("shared-files-plan")).toBeNull();
  });
});

describe("confirming", () => {
  it("after a success only the status line shows, and the batch reloads", async () => {
    const { onDone } = await show();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "确认复制（2 项）" }));
    await settle();
    expect(fake.callsOf("fileops_apply")[0].actions).toBe(
      JSON.stringify([action({}), action({ case: "P2", case_name: "李四" })]),
    );
    expect(screen.getByTestId("shared-files-status")).toHaveTextContent("✓ 执行完成：成功 2 项，跳过 0 项");
    expect(screen.queryByTestId("shared-files-plan")).toBeNull();
    expect(chips()).toEqual([]);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("shows a copy applied in parts whose third run was killed without the runner's lines", async () => {
    const [raw, shown] = SPLIT_RUN_FAILURE;
    fake.fail("fileops_apply", raw);
    await show();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "确认复制（2 项）" }));
    await settle();
    expect(screen.getByTestId("shared-files-status").textContent).toBe("✗ 执行失败：" + shown);
  });

  it("keeps plan and files after a rejected apply, and refuses closing while it runs", async () => {
    const held = fake.hold("fileops_apply");
    const { onClose, onDone } = await show();
    await choose();
    fireEvent.click(previewButton());
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "确认复制（2 项）" }));
    await settle();
    expect(screen.getByRole("button", { name: "执行中…" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => held.reject("磁盘已满"));
    await settle();
    expect(screen.getByTestId("shared-files-status")).toHaveTextContent("✗ 执行失败：磁盘已满");
    expect(screen.getByTestId("shared-files-plan")).toBeInTheDocument();
    expect(chips()).toHaveLength(2);
    expect(onDone).not.toHaveBeenCalled();
  });
});
