import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args, type Held } from "../app/testing/fakeBridge";
import { settle } from "../app/testing/until";
import { OnboardWizard, type OnboardWizardProps } from "./OnboardWizard";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const RESULT = {
  ok: true,
  batch_name: "新批次",
  rounds_used: 2,
  trial: { success: 2, total: 2 },
  taizhang_coverage: "识别 8/9 列",
  residual_count: 12,
  residual: Array.from({ length: 12 }, (_, i) => ({ folder: `F${i}`, 问题: "台账中找不到对应行" })),
  notes: ["n1", "n2", "n3", "n4", "n5", "n6", "n7"],
  report_path: "/root/合帙/设计/接入记录/2025-01-01-新包.md",
  pending_confirms: [
    {
      id: "interest_basis",
      问题: "逾期利息按何种口径主张？",
      理由: "合同未单列逾期利率",
      选项: [{ label: "按合同约定利率" }, { label: "按 LPR 四倍" }],
    },
    { id: "q2", 问题: "", 选项: [{ label: "是" }] },
  ],
};

function props(over: Partial<OnboardWizardProps> = {}): OnboardWizardProps {
  return { visible: true, onClose: vi.fn(), onDone: vi.fn(() => Promise.resolve()), ...over };
}

function show(over: Partial<OnboardWizardProps> = {}) {
  const p = props(over);
  const view = render(<OnboardWizard {...p} />);
  return {
    props: p,
    rerender: (next: Partial<OnboardWizardProps>) => view.rerender(<OnboardWizard {...p} {...next} />),
  };
}

beforeEach(() => {
  fake
    .on("list_profiles", { ok: true, profiles: ["旧包"] })
    .on("list_batches", { ok: true, batches: [{ name: "示例批次" }, { name: "旧包" }] })
    .on("plugin:dialog|open", (a: Args) =>
      (a.options as { directory?: boolean }).directory ? "/data/cases" : "/data/台账.xlsx",
    )
    .on("batch_confirm_item", { ok: true })
    .on("stop_onboard", null);
});

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const packageInput = () => input("资产包名（生成 profiles/<名>.yaml）");
const batchInput = () => input("批次名（缺省同资产包名）");
const codeFix = () => screen.getByRole("checkbox", { name: "允许代码修复（白名单 + 单测门禁 + 快照回滚）" });
const spinners = () => screen.getAllByRole("spinbutton") as HTMLInputElement[];

async function fillForm(name = "新包") {
  fireEvent.change(packageInput(), { target: { value: name } });
  fireEvent.click(screen.getByRole("button", { name: "选台账 xlsx" }));
  fireEvent.click(screen.getByRole("button", { name: "选案件目录" }));
  await settle();
}

async function startHeld(): Promise<Held> {
  const held = fake.hold("run_onboard");
  fireEvent.click(screen.getByRole("button", { name: "开始接入" }));
  await settle();
  return held;
}

describe("OnboardWizard, the form", () => {
  it("draws nothing while hidden", () => {
    show({ visible: false });
    expect(screen.queryByTestId("onboard-wizard")).toBeNull();
  });

  it("leaves code repair unticked at mount, so a run sends allowCodeFix false", async () => {
    show();
    await fillForm();
    expect(codeFix()).not.toBeChecked();
    await startHeld();
    expect(fake.callsOf("run_onboard")).toEqual([
      {
        casesDir: "/data/cases",
        taizhang: "/data/台账.xlsx",
        name: "新包",
        batchName: null,
        maxRounds: 3,
        sampleCases: 2,
        allowCodeFix: false,
        force: false,
      },
    ]);
  });

  it("sends code repair, the counts and the trimmed names as the user set them", async () => {
    show();
    await fillForm("  新包 ");
    fireEvent.change(batchInput(), { target: { value: " 新批次 " } });
    fireEvent.click(codeFix());
    fireEvent.change(spinners()[0], { target: { value: "11" } });
    fireEvent.change(spinners()[1], { target: { value: "" } });
    expect(spinners()[1].value).toBe("2");
    await startHeld();
    expect(fake.callsOf("run_onboard")[0]).toMatchObject({
      name: "新包",
      batchName: "新批次",
      maxRounds: 11,
      sampleCases: 2,
      allowCodeFix: true,
    });
  });

  it("shows the picked paths whole as their titles", async () => {
    show();
    expect(screen.getAllByText("未选")).toHaveLength(2);
    await fillForm();
    expect(screen.getByRole("button", { name: "台账 ✓" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "案件目录 ✓" })).toBeInTheDocument();
    expect(screen.getByText("/data/台账.xlsx")).toHaveAttribute("title", "/data/台账.xlsx");
    expect(fake.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, filters: [{ name: "Excel", extensions: ["xlsx"] }] } },
      { options: { directory: true, multiple: false } },
    ]);
  });

  it.each([
    ["no package name", "", true, true],
    ["no ledger", "新包", false, true],
    ["no cases folder", "新包", true, false],
  ])("refuses to start with %s", async (_, name, ledger, cases) => {
    show();
    fireEvent.change(packageInput(), { target: { value: name } });
    if (ledger) fireEvent.click(screen.getByRole("button", { name: "选台账 xlsx" }));
    if (cases) fireEvent.click(screen.getByRole("button", { name: "选案件目录" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "开始接入" }));
    await settle();
    expect(screen.getByText("资产包名 / 台账 / 案件目录必填")).toHaveClass("onboard-err");
    expect(fake.count("run_onboard")).toBe(0);
  });

  it("warns of a profile clash and starts only with overwrite ticked", async () => {
    show();
    await fillForm("旧包");
    fireEvent.change(batchInput(), { target: { value: "新批次" } });
    expect(screen.getByText("已存在同名档案，继续将覆盖（需勾选下方覆盖选项）")).toBeInTheDocument();
    expect(screen.queryByText("已存在同名批次，继续将覆盖（需勾选下方覆盖选项）")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "开始接入" }));
    await settle();
    expect(screen.getByText("资产包名或批次名已存在，勾选「覆盖已有配置」后才能继续")).toBeInTheDocument();
    expect(fake.count("run_onboard")).toBe(0);
    fireEvent.click(screen.getByRole("checkbox", { name: "覆盖已有配置" }));
    await startHeld();
    expect(fake.callsOf("run_onboard")[0]).toMatchObject({ force: true });
  });

  it("tests the batch clash with the package name when the batch name is empty", async () => {
    show();
    await fillForm("示例批次");
    expect(screen.getByText("已存在同名批次，继续将覆盖（需勾选下方覆盖选项）")).toBeInTheDocument();
  });

  it("still sends overwrite after the clash has gone, and turns it off when shown again", async () => {
    const { rerender } = show();
    await fillForm("旧包");
    fireEvent.click(screen.getByRole("checkbox", { name: "覆盖已有配置" }));
    fireEvent.change(packageInput(), { target: { value: "新包" } });
    expect(screen.queryByRole("checkbox", { name: "覆盖已有配置" })).toBeNull();
    const held = await startHeld();
    expect(fake.callsOf("run_onboard")[0]).toMatchObject({ force: true });
    held.reject("已停止");
    await settle();
    rerender({ visible: false });
    rerender({ visible: true });
    await settle();
    fireEvent.change(packageInput(), { target: { value: "旧包" } });
    expect(screen.getByRole("checkbox", { name: "覆盖已有配置" })).not.toBeChecked();
  });

  it("finds no clash when the lists cannot be read", async () => {
    fake.fail("list_profiles", "x").fail("list_batches", "y");
    show();
    await fillForm("旧包");
    expect(screen.queryByText(/已存在同名/)).toBeNull();
  });

  it("shows a failing open dialog in the error line", async () => {
    fake.fail("plugin:dialog|open", "对话框不可用");
    show();
    fireEvent.click(screen.getByRole("button", { name: "选台账 xlsx" }));
    await settle();
    expect(screen.getByText("对话框不可用")).toHaveClass("onboard-err");
  });
});

describe("OnboardWizard, the run", () => {
  it("follows the run's lines: the phase, the log, and keeps only the last 500 lines", async () => {
    show();
    await fillForm();
    await startHeld();
    expect(screen.getByText("阶段：启动中…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "开始接入" })).toBeNull();
    act(() => {
      fake.emit("onboard:log", "[run] python3 -m atoms.onboard run");
      fake.emit("onboard:log", "[onboard]   扫描资产包");
      fake.emit("onboard:log", "[onboard]");
      fake.emit("onboard:log", "说明 [onboard] 不在行首");
    });
    expect(screen.getByText("阶段：扫描资产包")).toBeInTheDocument();
    act(() => {
      for (let i = 5; i <= 501; i++) fake.emit("onboard:log", `line ${i}`);
    });
    const lines = [...screen.getByTestId("onboard-log").querySelectorAll(".onboard-logline")].map((l) => l.textContent);
    expect(lines).toHaveLength(500);
    expect(lines[0]).toBe("[onboard]   扫描资产包");
    expect(lines.at(-1)).toBe("line 501");
  });

  it("stops on request and returns to the form with the fields kept", async () => {
    show();
    await fillForm();
    const held = await startHeld();
    fireEvent.click(screen.getByRole("button", { name: "停止" }));
    await settle();
    expect(fake.count("stop_onboard")).toBe(1);
    held.reject("已停止");
    await settle();
    expect(screen.getByText("接入已停止")).toHaveClass("onboard-err");
    expect(packageInput().value).toBe("新包");
    expect(fake.listenerCount("onboard:log")).toBe(0);
    act(() => fake.emit("onboard:log", "[onboard] 迟到的行"));
  });

  it("logs a failing stop and goes on running", async () => {
    fake.fail("stop_onboard", "停止信号发送失败");
    show();
    await fillForm();
    await startHeld();
    fireEvent.click(screen.getByRole("button", { name: "停止" }));
    await settle();
    expect(screen.getByText("[停止失败] 停止信号发送失败")).toHaveClass("onboard-logline");
    expect(screen.getByRole("button", { name: "停止" })).toBeInTheDocument();
  });

  it("shows another rejection unchanged in the form", async () => {
    show();
    await fillForm();
    const held = await startHeld();
    held.reject("atoms.onboard: 资产包档案已存在：新包（勾选覆盖后重试，即 --force）");
    await settle();
    expect(screen.getByText("atoms.onboard: 资产包档案已存在：新包（勾选覆盖后重试，即 --force）")).toBeInTheDocument();
  });
});

describe("OnboardWizard, the result", () => {
  async function finish(result: unknown, over: Partial<OnboardWizardProps> = {}) {
    const view = show(over);
    await fillForm();
    const held = await startHeld();
    held.resolve(result);
    await settle();
    return view;
  }

  it("sums up the run: status, counts, the first residual items and notes, the report", async () => {
    await finish(RESULT);
    expect(screen.getByText("✅ 接入成功")).toHaveClass("onboard-status", "ok");
    const summary = document.querySelector(".onboard-summary")!;
    expect([...summary.children].map((c) => c.textContent)).toEqual([
      "试跑轮数：2",
      "试跑结果：2/2 案成功",
      "台账覆盖：识别 8/9 列",
      "残留项：12",
    ]);
    expect(document.querySelectorAll(".onboard-residual-item")).toHaveLength(10);
    expect(document.querySelector(".onboard-residual-item")!.textContent).toBe(
      '{"folder":"F0","问题":"台账中找不到对应行"}',
    );
    expect([...document.querySelectorAll(".onboard-note-item")].map((n) => n.textContent)).toEqual([
      "n1",
      "n2",
      "n3",
      "n4",
      "n5",
      "n6",
    ]);
    expect(screen.getByText(RESULT.report_path)).toHaveAttribute("title", RESULT.report_path);
    expect(screen.getByRole("button", { name: "切换到该批次" })).toBeInTheDocument();
  });

  it.each([
    [{ ok: false, batch_name: "新批次" }, "⚠️ 接入完成（存在残留项）"],
    [{ ok: true }, "✅ 接入成功"],
  ])("offers no switch for %j", async (result, status) => {
    await finish(result);
    expect(screen.getByText(status)).toBeInTheDocument();
    expect(screen.getByText("试跑轮数：-")).toBeInTheDocument();
    expect(screen.getByText("残留项：0")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "切换到该批次" })).toBeNull();
  });

  it("shows the reason a run gives with ok false", async () => {
    await finish({ ok: false, error: "台账无法解析：缺少表头" });
    expect(screen.getByText("⚠️ 接入完成（存在残留项）")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("台账无法解析：缺少表头");
  });

  it("shows no reason line for a successful run", async () => {
    await finish({ ok: true, error: "旧的错误" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("answers a pending question once, with the result's batch", async () => {
    const held = fake.hold("batch_confirm_item");
    await finish(RESULT);
    expect(screen.getByText("待确认项（LLM 未决的业务口径，请选择）")).toBeInTheDocument();
    expect(screen.getByText("合同未单列逾期利率")).toHaveClass("confirm-item-why");
    expect(screen.getByText("q2")).toHaveClass("confirm-item-q");
    fireEvent.click(screen.getByRole("button", { name: "按 LPR 四倍" }));
    expect(screen.getByRole("button", { name: "是" })).toBeDisabled();
    held.resolve({ ok: true });
    await settle();
    expect(fake.callsOf("batch_confirm_item")).toEqual([
      { batch: "新批次", itemId: "interest_basis", choice: "按 LPR 四倍" },
    ]);
    const chosen = screen.getByRole("button", { name: "按 LPR 四倍 ✓" });
    expect(chosen).toHaveClass("confirm-item-opt", "chosen");
    expect(chosen).toBeDisabled();
    expect(screen.getByRole("button", { name: "按合同约定利率" })).toBeDisabled();
    expect(screen.getByText("已确认并写入批次配置；重跑流水线后生效")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "是" })).toBeEnabled();
  });

  it.each([
    ["a refusal", () => fake.on("batch_confirm_item", { ok: false, error: "选项无效：是" }), "选项无效：是"],
    ["a refusal without a text", () => fake.on("batch_confirm_item", { ok: false }), "确认失败"],
    ["a failed call", () => fake.fail("batch_confirm_item", "atoms.batch 无 RESULT 行"), "atoms.batch 无 RESULT 行"],
  ])("shows %s of a confirmation and leaves the item open", async (_, script, text) => {
    script();
    await finish(RESULT);
    fireEvent.click(screen.getByRole("button", { name: "是" }));
    await settle();
    expect(screen.getByText(text)).toHaveClass("onboard-err");
    expect(screen.getByRole("button", { name: "是" })).toBeEnabled();
  });

  it("does nothing on an option of a result without a batch", async () => {
    await finish({ ...RESULT, batch_name: undefined });
    fireEvent.click(screen.getByRole("button", { name: "是" }));
    await settle();
    expect(fake.count("batch_confirm_item")).toBe(0);
  });

  it("switches to the new batch, waits for the host, then closes", async () => {
    let done!: () => void;
    const onDone = vi.fn(() => new Promise<void>((r) => (done = r)));
    const { props: p } = await finish(RESULT, { onDone });
    fireEvent.click(screen.getByRole("button", { name: "切换到该批次" }));
    await settle();
    expect(onDone).toHaveBeenCalledWith("新批次");
    expect(p.onClose).not.toHaveBeenCalled();
    done();
    await settle();
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("starts again at the form, without log or result, when shown again", async () => {
    const { rerender } = await finish(RESULT);
    rerender({ visible: false });
    rerender({ visible: true });
    await settle();
    expect(screen.getByRole("button", { name: "开始接入" })).toBeInTheDocument();
    expect(packageInput().value).toBe("新包");
    expect(fake.count("list_profiles")).toBe(2);
    // The reloaded lists now hold the names the run set up.
    fake.on("list_profiles", { profiles: ["新包"] });
    rerender({ visible: false });
    rerender({ visible: true });
    await settle();
    expect(screen.getByText("已存在同名档案，继续将覆盖（需勾选下方覆盖选项）")).toBeInTheDocument();
  });
});
