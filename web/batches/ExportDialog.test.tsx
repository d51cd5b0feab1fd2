import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { ExportDialog } from "./ExportDialog";
import { packageStatus, tablesStatus } from "./exportRules";
import { OverviewDashboard } from "./OverviewDashboard";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

beforeEach(() => {
  fake
    .on("plugin:dialog|save", "/tmp/out/示例批次.zip")
    .on("plugin:dialog|open", "/tmp/tables")
    .on("export_batch_package", { ok: true, out: "/tmp/out/示例批次.zip", count: 12, size_mb: 1.5 })
    .on("export_tables", { ok: true, count: 3, out_dir: "/tmp/tables", missing: [] });
});

function show(onClose = vi.fn(), batch: string | null = "示例批次", visible = true) {
  const view = render(<ExportDialog visible={visible} batch={batch} onClose={onClose} />);
  return {
    onClose,
    rerender: (b: string | null, v: boolean) => view.rerender(<ExportDialog visible={v} batch={b} onClose={onClose} />),
  };
}

const packButton = () => screen.getByRole("button", { name: /打包另存为…|导出中…/ });
const tablesButton = () => screen.getByRole("button", { name: /选择目录并导出…|导出中…/ });
const status = () => screen.queryByRole("status");

describe("the status lines", () => {
  it.each([
    [{ ok: true, out: "/a.zip", count: 3, size_mb: 0.25 }, true, "已导出：/a.zip（3 个文件，0.25 MB）"],
    [{ ok: true, out: "/a.zip", count: 3 }, true, "已导出：/a.zip（3 个文件）"],
    [{ ok: true, out: "/a.zip", size_mb: null }, true, "已导出：/a.zip（0 个文件）"],
    [{ ok: false, error: "批次没有任何产物" }, false, "批次没有任何产物"],
    [{ ok: false }, false, "导出失败"],
    [{ out: "/a.zip" }, false, "导出失败"],
  ])("a package answer %j", (answer, ok, text) => {
    expect(packageStatus(answer)).toEqual({ ok, text });
  });

  it.each([
    [{ ok: true, count: 4, out_dir: "/t", missing: [] }, true, "已复制 4 个表到 /t"],
    [
      { ok: true, count: 2, out_dir: "/t", missing: ["要素信息", "管辖报告"] },
      true,
      "已复制 2 个表到 /t；缺 要素信息、管辖报告",
    ],
    [{ ok: true, out_dir: "/t" }, true, "已复制 0 个表到 /t"],
    [{ ok: false, error: "目录不可写" }, false, "目录不可写"],
  ])("a table answer %j", (answer, ok, text) => {
    expect(tablesStatus(answer)).toEqual({ ok, text });
  });
});

describe("ExportDialog", () => {
  it.each([
    [false, "示例批次"],
    [true, null],
  ])("draws nothing when visible is %s with batch %s", (visible, batch) => {
    show(vi.fn(), batch, visible);
    expect(screen.queryByTestId("export-dialog")).toBeNull();
  });

  it("packs the batch where the user chose, with the materials when ticked", async () => {
    show();
    expect(screen.getByRole("heading", { name: "导出批次「示例批次」" })).toBeInTheDocument();
    const box = screen.getByRole("checkbox", { name: "包含案件材料（files/ 目录，体积可能很大）" });
    expect(box).not.toBeChecked();
    fireEvent.click(box);
    fireEvent.click(packButton());
    await settle();
    expect(fake.callsOf("plugin:dialog|save")).toEqual([
      { options: { defaultPath: "示例批次.zip", filters: [{ name: "ZIP", extensions: ["zip"] }] } },
    ]);
    expect(fake.callsOf("export_batch_package")).toEqual([
      { batch: "示例批次", outPath: "/tmp/out/示例批次.zip", withEvidence: true },
    ]);
    expect(status()).toHaveClass("export-status-ok");
    expect(status()).toHaveTextContent("✓ 已导出：/tmp/out/示例批次.zip（12 个文件，1.5 MB）");
  });

  it("copies the tables into the picked folder", async () => {
    fake.on("export_tables", { ok: true, count: 3, out_dir: "/tmp/tables", missing: ["管辖报告"] });
    show();
    fireEvent.click(tablesButton());
    await settle();
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { directory: true, multiple: false, title: "选择三表保存目录" } },
    ]);
    expect(fake.callsOf("export_tables")).toEqual([{ batch: "示例批次", outDir: "/tmp/tables" }]);
    expect(status()).toHaveTextContent("✓ 已复制 3 个表到 /tmp/tables；缺 管辖报告");
  });

  it.each([
    ["the package", packButton, "plugin:dialog|save", "export_batch_package"],
    ["the tables", tablesButton, "plugin:dialog|open", "export_tables"],
  ])(
    "does nothing for %s when the dialog is cancelled, and keeps the last status",
    async (_, button, dialog, command) => {
      fake.fail("export_tables", "上一次失败").fail("export_batch_package", "上一次失败");
      show();
      fireEvent.click(button());
      await settle();
      expect(status()).toHaveTextContent("✗ 上一次失败");
      fake.on(dialog, null);
      fireEvent.click(button());
      await settle();
      expect(fake.count(command)).toBe(1);
      expect(status()).toHaveTextContent("✗ 上一次失败");
    },
  );

  it.each([
    [
      "a refusal",
      () => fake.on("export_batch_package", { ok: false, error: "没有可打包的文件" }),
      "✗ 没有可打包的文件",
    ],
    ["a refusal without a text", () => fake.on("export_batch_package", { ok: false }), "✗ 导出失败"],
    ["a failed run", () => fake.fail("export_batch_package", "atoms.export 退出码 1"), "✗ atoms.export 退出码 1"],
  ])("shows %s as a failure", async (_, script, text) => {
    script();
    show();
    fireEvent.click(packButton());
    await settle();
    expect(status()).toHaveClass("export-status-err");
    expect(status()).toHaveTextContent(text);
  });

  it("holds everything while an export runs, and cannot be closed then", async () => {
    const held = fake.hold("export_batch_package");
    const { onClose } = show();
    fireEvent.click(packButton());
    await settle();
    expect(screen.getAllByRole("button", { name: "导出中…" })).toHaveLength(2);
    screen.getAllByRole("button", { name: "导出中…" }).forEach((b) => expect(b).toBeDisabled());
    expect(screen.getByRole("checkbox")).toBeDisabled();
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    fireEvent.click(screen.getByTestId("export-dialog").parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    held.resolve({ ok: true, out: "/x.zip", count: 1 });
    await settle();
    fireEvent.click(screen.getByTestId("export-dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows its last status and check box again when reopened for the same batch, not for another", async () => {
    const { rerender } = show();
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(packButton());
    await settle();
    rerender(null, false);
    rerender("示例批次", true);
    expect(status()).toHaveTextContent("已导出：");
    expect(screen.getByRole("checkbox")).toBeChecked();
    rerender("另一批次", true);
    expect(status()).toBeNull();
  });
});

describe("the overview's export entry", () => {
  it("opens the dialog for the card's batch, and not for a broken one", async () => {
    fake
      .on("batch_progress_stats", { case_count: 1, steps: {} })
      .on("inspect_dashboard", { cases: [] })
      .on("list_cases", [])
      .on("pipeline_run_record", null)
      .on("console_tail", []);
    const { probe } = renderInFrame(<OverviewDashboard />);
    act(() => probe.batch.setBatches([{ name: "示例批次" }, { name: "坏批次", error: "损坏" }]));
    await settle();
    const cardOf = (name: string) => screen.getAllByTestId("overview-card").find((c) => c.textContent?.includes(name))!;
    expect(within(cardOf("坏批次")).getByRole("button", { name: "导出" })).toBeDisabled();
    fireEvent.click(within(cardOf("示例批次")).getByRole("button", { name: "导出" }));
    expect(screen.getByRole("heading", { name: "导出批次「示例批次」" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(screen.queryByTestId("export-dialog")).toBeNull();
    expect(probe.tabs.active.kind).toBe("overview");
  });
});
