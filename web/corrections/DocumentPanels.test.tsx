import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { ComplaintAdjustPanel } from "./ComplaintAdjustPanel";
import { EvidenceAdjustPanel } from "./EvidenceAdjustPanel";
import { MaterialAdjustPanel } from "./MaterialAdjustPanel";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const BATCH: BatchRecord = { name: "批一", output_dir: "/o", cases_dir: "/c" };
const rowsOf = (pid: string) => [
  {
    序号: 1,
    文件名: `${pid}-身份证.png`,
    文件: `${pid}-身份证.png`,
    证明事项: "",
    source: "默认",
    类别: "原被告身份证明材料",
  },
  {
    序号: 2,
    文件名: `${pid}-合同.png`,
    文件: `${pid}-合同.png`,
    证明事项: "",
    source: "默认",
    类别: "证据目录及证据",
    不上传: true,
  },
];

let complaintText: string;

beforeEach(() => {
  complaintText = "旧文案";
  fake
    .on("account_status", { ok: true, logged_in: true })
    .on("inspect_dashboard", { cases: [{ name: "张三", party_id: "P1" }] })
    .on("list_cases", ["张三_1"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null)
    .on("list_adjust_rules", { rules: [] })
    .on("load_adjust_history", { messages: [] })
    .on("parties_get", { 代理人: [] })
    .on("run_complaint", () => {
      complaintText = "新文案";
      return { ok: true };
    })
    .on("preview_adjust", (a: Args) =>
      a.domain === "complaint"
        ? {
            path: `/o/民事起诉状/民事起诉状-${String(a.partyId)}.docx`,
            text: complaintText,
            matched: [{ type: "替换文案" }],
          }
        : { rows: rowsOf(String(a.partyId)), excluded: [] },
    );
});

function frame() {
  const f = renderInFrame();
  act(() => f.probe.batch.setBatches([BATCH]));
  return f;
}

describe("the complaint view", () => {
  it("shows the text and the badge, and reloads when a step of the case ends", async () => {
    const f = frame();
    f.rerender(<ComplaintAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />);
    await until(() => expect(screen.getByText("旧文案")).toBeInTheDocument());
    expect(screen.getByText("替换文案已模拟 1 条")).toBeInTheDocument();
    act(() => f.probe.tabs.openBatch("批一"));
    await settle();
    await act(() => f.probe.batch.handleRun("complaint", "张三_1", "P1"));
    await until(() => expect(screen.getByText("新文案")).toBeInTheDocument());
    expect(fake.callsOf("preview_adjust").filter((a) => a.domain === "complaint")).toHaveLength(2);
  });

  it.each([
    ["ok false with an error", { ok: false, error: "案件不存在" }, "案件不存在"],
    ["ok false without one", { ok: false }, "未知错误"],
  ])("a preview answered %s is a failed load", async (_what, answer, warning) => {
    fake.on("preview_adjust", answer);
    const f = frame();
    f.rerender(<ComplaintAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />);
    await until(() => expect(screen.getByText(warning)).toBeInTheDocument());
    expect(screen.getByText("无起诉状（先运行起诉状生成）")).toBeInTheDocument();
  });

  it("drops a preview that answers after the case changed", async () => {
    const held = fake.hold("preview_adjust");
    const f = frame();
    f.rerender(<ComplaintAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />);
    await settle();
    f.rerender(<ComplaintAdjustPanel batch="批一" partyId="P2" running={null} onRegenerate={() => {}} />);
    await settle();
    held.resolve({ path: "/o/a-P1.docx", text: "P1 的诉状" });
    held.resolve({ path: "/o/a-P2.docx", text: "P2 的诉状" });
    await until(() => expect(screen.getByText("P2 的诉状")).toBeInTheDocument());
    expect(screen.queryByText("P1 的诉状")).toBeNull();
  });
});

describe("the regenerate buttons", () => {
  it.each([
    [null, "重新生成起诉状", false, "重新生成证据目录 PDF", false],
    ["complaint", "生成中…", true, "重新生成证据目录 PDF", true],
    ["evidence_dir", "重新生成起诉状", true, "生成中…", true],
    ["checks", "重新生成起诉状", true, "重新生成证据目录 PDF", true],
  ])("while %s runs", async (running, complaintText_, cDisabled, evidenceText, eDisabled) => {
    const f = frame();
    f.rerender(
      <>
        <ComplaintAdjustPanel batch="批一" partyId="P1" running={running} onRegenerate={() => {}} />
        <EvidenceAdjustPanel batch="批一" partyId="P1" running={running} onRegenerate={() => {}} />
      </>,
    );
    await settle();
    const primaries = [...document.querySelectorAll<HTMLButtonElement>(".doc-adjust-buttons .btn-primary")];
    expect(primaries.map((b) => [b.textContent, b.disabled])).toEqual([
      [complaintText_, cDisabled],
      [evidenceText, eDisabled],
    ]);
  });
});

describe("the evidence view", () => {
  it("empties the selection when the case changes", async () => {
    const f = frame();
    f.rerender(<EvidenceAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />);
    await until(() => expect(screen.getByLabelText("选择 P1-身份证.png")).toBeInTheDocument());
    fireEvent.click(screen.getByLabelText("全选"));
    expect(screen.getByText("已选 2 项")).toBeInTheDocument();
    f.rerender(<EvidenceAdjustPanel batch="批一" partyId="P2" running={null} onRegenerate={() => {}} />);
    await until(() => expect(screen.getByLabelText("选择 P2-身份证.png")).toBeInTheDocument());
    expect(screen.queryByText(/已选/)).toBeNull();
  });

  it("empties the selection once the files under its numbers change, and keeps it over a reload that changes none", async () => {
    let order = ["P1-身份证.png", "P1-合同.png"];
    fake.on("preview_adjust", () => ({
      rows: order.map((name, i) => ({ 序号: i + 1, 文件名: name, 证明事项: "", source: "默认" })),
      excluded: [],
    }));
    const f = frame();
    f.rerender(<EvidenceAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />);
    await until(() => expect(screen.getByLabelText("选择 P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByLabelText("选择 P1-合同.png"));
    expect(screen.getByText("已选 1 项")).toBeInTheDocument();
    fireEvent.click(screen.getByText("刷新预览"));
    await until(() => expect(screen.getByLabelText("选择 P1-合同.png")).toBeChecked());
    order = ["P1-合同.png", "P1-身份证.png"];
    fireEvent.click(screen.getByText("刷新预览"));
    await until(() => expect(screen.getByLabelText("选择 P1-合同.png")).not.toBeChecked());
    expect(screen.getByLabelText("选择 P1-身份证.png")).not.toBeChecked();
    expect(screen.queryByText(/已选/)).toBeNull();
    expect(screen.queryByText("排除所选")).toBeNull();
  });
});

describe("刷新预览", () => {
  it.each([
    [
      "起诉状",
      () => <ComplaintAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />,
      "旧文案",
    ],
    [
      "证据目录",
      () => <EvidenceAdjustPanel batch="批一" partyId="P1" running={null} onRegenerate={() => {}} />,
      "P1-身份证.png",
    ],
    ["案件材料", () => <MaterialAdjustPanel batch="批一" partyId="P1" />, "P1-身份证.png"],
  ])(
    "in %s shows 加载中… while it loads, in place of the old content and its buttons",
    async (_view, panel, content) => {
      const f = frame();
      f.rerender(panel());
      await until(() => expect(screen.getAllByText(content).length).toBeGreaterThan(0));
      const held = fake.hold("preview_adjust");
      fireEvent.click(screen.getByText("刷新预览"));
      await settle();
      expect(screen.getByText("加载中…")).toBeInTheDocument();
      expect(screen.queryByText(content)).toBeNull();
      expect(screen.getByText("刷新预览")).toBeDisabled();
      expect(screen.queryAllByRole("button", { name: /^(不上传|恢复上传|另存为…)$/ })).toEqual([]);
      held.resolve(_view === "起诉状" ? { path: "/o/a.docx", text: "旧文案" } : { rows: rowsOf("P1"), excluded: [] });
      await until(() => expect(screen.getAllByText(content).length).toBeGreaterThan(0));
      expect(screen.getByText("刷新预览")).toBeEnabled();
    },
  );
});

describe("the materials view", () => {
  it("passes off inverted: a flagged row restores, another flags", async () => {
    fake.on("material_set_upload_flag", { ok: true });
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByRole("button", { name: "恢复上传" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "不上传" }));
    await settle();
    expect(fake.callsOf("material_set_upload_flag")).toEqual([
      { batch: "批一", partyId: "P1", filenamesJson: '["P1-合同.png"]', off: true },
      { batch: "批一", partyId: "P1", filenamesJson: '["P1-身份证.png"]', off: false },
    ]);
  });

  it.each([
    ["no agents", [], false],
    ["agents", [{ 名称: "律师" }], true],
  ])("with %s shows the power-of-attorney group: %s", async (_what, agents, shown) => {
    fake.on("parties_get", { 代理人: agents });
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    await settle();
    expect(document.querySelector("[data-group='委托手续及证明材料']") !== null).toBe(shown);
    expect(document.querySelectorAll(".doc-adjust-subgroup")).toHaveLength(3);
  });

  it("lists the errors of a partial add in the danger colour and keeps the failed files and the bar", async () => {
    fake.on("plugin:dialog|open", ["/s/a.pdf", "/s/b.pdf"]).on("backfill_apply", {
      ok: true,
      applied: 1,
      skipped: 1,
      errors: [{ file: "/s/b.pdf", error: "目标文件已存在（未覆盖）：b.pdf" }],
    });
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByText("添加材料…"));
    await until(() => expect(screen.getByText("放入 2 个文件：")).toBeInTheDocument());
    fireEvent.click(screen.getByText("放入案件"));
    await until(() =>
      expect(screen.getByTestId("material-add-status")).toHaveTextContent(
        "已放入 1 个文件；未放入：b.pdf：目标文件已存在（未覆盖）：b.pdf",
      ),
    );
    expect(screen.getByTestId("material-add-status")).toHaveClass("doc-adjust-bad");
    expect(screen.getByText("放入 1 个文件：")).toBeInTheDocument();
    const rows = JSON.parse(String(fake.callsOf("backfill_apply")[0].plan)) as { party_id: string; 证明事项: string }[];
    expect(rows.map((r) => [r.party_id, r.证明事项])).toEqual([
      ["P1", "证明其他的真实性"],
      ["P1", "证明其他的真实性"],
    ]);
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P2" />);
    await settle();
    expect(screen.queryByTestId("material-addbar")).toBeNull();
    expect(screen.queryByTestId("material-add-status")).toBeNull();
  });

  it("shows an add's status and its failed files when its case is shown again after the add ended elsewhere", async () => {
    fake.on("plugin:dialog|open", ["/s/a.pdf", "/s/b.pdf"]);
    const held = fake.hold("backfill_apply");
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByText("添加材料…"));
    await until(() => expect(screen.getByText("放入 2 个文件：")).toBeInTheDocument());
    fireEvent.click(screen.getByText("放入案件"));
    await settle();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P2" />);
    await until(() => expect(screen.getByText("P2-合同.png")).toBeInTheDocument());
    held.resolve({ ok: true, applied: 1, skipped: 0, errors: [{ file: "/s/b.pdf", error: "坏文件" }] });
    await settle();
    expect(screen.queryByTestId("material-add-status")).toBeNull();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() =>
      expect(screen.getByTestId("material-add-status")).toHaveTextContent("已放入 1 个文件；未放入：b.pdf：坏文件"),
    );
    expect(screen.getByText("放入 1 个文件：")).toBeInTheDocument();
    expect(screen.getByText("放入案件")).toBeEnabled();
  });

  it.each([
    [
      "two scans of one type with the replace box ticked",
      ["/s/扫描1.pdf", "/s/扫描2.pdf"],
      true,
      "扫描1.pdf、扫描2.pdf 都会放为「委托书.pdf」",
    ],
    [
      "two files of one name from two folders",
      ["/s/a/合同.pdf", "/s/b/合同.pdf"],
      false,
      "合同.pdf、合同.pdf 都会放为「合同.pdf」",
    ],
  ])("refuses %s before anything is written, naming them", async (_what, chosen, replace, named) => {
    fake.on("plugin:dialog|open", chosen).on("backfill_apply", { ok: true, applied: 2, skipped: 0, errors: [] });
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByText("添加材料…"));
    await until(() => expect(screen.getByText("放入 2 个文件：")).toBeInTheDocument());
    fireEvent.change(screen.getByLabelText("文书类型"), { target: { value: "授权委托书" } });
    if (replace) fireEvent.click(screen.getByLabelText("替换委托书（原件留档）"));
    fireEvent.click(screen.getByText("放入案件"));
    await settle();
    expect(fake.count("backfill_apply")).toBe(0);
    expect(screen.getByTestId("material-add-status")).toHaveTextContent(`放入案件失败: ${named}，一次只能放入其中一个`);
    expect(screen.getByTestId("material-add-status")).toHaveClass("doc-adjust-bad");
    expect(screen.getByText("放入 2 个文件：")).toBeInTheDocument();
  });

  it("during a whole-batch run locks 放入案件 and every upload flag with the batch controls' reason, until it ends", async () => {
    fake.on("plugin:dialog|open", ["/s/a.pdf"]).on("material_set_upload_flag", { ok: true });
    const run = fake.hold("run_pipeline");
    const f = frame();
    act(() => f.probe.tabs.openBatch("批一"));
    await settle();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    fireEvent.click(screen.getByText("添加材料…"));
    await until(() => expect(screen.getByText("放入案件")).toBeEnabled());
    fireEvent.click(screen.getByLabelText("选择 P1-身份证.png"));
    const rowButton = (file: string) => within(document.querySelector<HTMLElement>(`tr[data-file="${file}"]`)!);
    const bulk = () => within(document.querySelector<HTMLElement>(".doc-adjust-bulk")!);
    // Each locked control with the title it has outside a run.
    const controls: [() => HTMLElement, string | null][] = [
      [() => screen.getByText("放入案件"), null],
      [
        () => rowButton("P1-身份证.png").getByRole("button", { name: "不上传" }),
        "标记不上传：仅本地留存做资料管理，不进网立上传清单与证据目录（自动重生证据目录）",
      ],
      [
        () => rowButton("P1-合同.png").getByRole("button", { name: "恢复上传" }),
        "恢复上传：重新纳入网立上传清单与证据目录",
      ],
      [
        () => bulk().getByRole("button", { name: "标记不上传" }),
        "把所选项标记为不上传（仅本地留存，不进网立上传清单与证据目录）",
      ],
      [() => bulk().getByRole("button", { name: "恢复上传" }), "撤销所选项的不上传标记（恢复上传）"],
    ];
    const states = () => controls.map(([get]) => [get().hasAttribute("disabled"), get().getAttribute("title")]);
    const free = controls.map(([, title]) => [false, title]);
    expect(states()).toEqual(free);

    await act(async () => void f.probe.batch.handleRunAll());
    await until(() => expect(f.probe.batch.batchRunning).toBe(true));
    expect(states()).toEqual(controls.map(() => [true, "批处理运行中禁用防写冲突"]));
    for (const [get] of controls) fireEvent.click(get());
    await settle();
    expect(fake.count("material_set_upload_flag")).toBe(0);
    expect(fake.count("backfill_apply")).toBe(0);

    await act(async () => run.resolve({ ok: true }));
    await until(() => expect(f.probe.batch.batchRunning).toBe(false));
    await settle();
    expect(states()).toEqual(free);
    fireEvent.click(controls[1][0]());
    await settle();
    expect(fake.callsOf("material_set_upload_flag")).toEqual([
      { batch: "批一", partyId: "P1", filenamesJson: '["P1-身份证.png"]', off: false },
    ]);
  });

  it("gives every row the tooltip of its double click, and 不上传 its full reason", async () => {
    const f = frame();
    f.rerender(<MaterialAdjustPanel batch="批一" partyId="P1" />);
    await until(() => expect(screen.getByText("P1-合同.png")).toBeInTheDocument());
    const rows = [...document.querySelectorAll<HTMLElement>("tr.ea-row")];
    expect(rows.map((r) => r.title)).toEqual(["双击打开文件", "双击打开文件"]);
    expect(screen.getByRole("button", { name: "不上传" })).toHaveAttribute(
      "title",
      "标记不上传：仅本地留存做资料管理，不进网立上传清单与证据目录（自动重生证据目录）",
    );
  });
});
