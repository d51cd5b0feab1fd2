import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { settle, until } from "../app/testing/until";
import { BackfillDialog } from "./BackfillDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const CASES = [
  { name: "张三", party_id: "P1" },
  { name: "李四", party_id: "P2" },
];
const PLAN = {
  ok: true,
  plan: [
    {
      file: "/s/起诉状_张三.pdf",
      filename: "起诉状_张三.pdf",
      party_id: "P1",
      party_name: "张三",
      doc_type: "民事起诉状",
      action: "replace",
      match_method: "filename",
      confidence: 0.95,
      candidates: [{ party_id: "P1", party_name: "张三", reason: "含被告姓名" }],
      target_filename: "诉状.pdf",
      证明事项: "",
    },
  ],
  unmatched: [{ file: "/s/SKM_0002.png", filename: "SKM_0002.png", doc_type: "未知", vlm_error: "图片" }],
  conflicts: [],
};

function open(onDone = vi.fn(), onClose = vi.fn()) {
  render(<BackfillDialog visible batch="批一" cases={CASES} onClose={onClose} onDone={onDone} />);
  return { onDone, onClose };
}

async function pickAndMatch(untick = false) {
  fireEvent.click(screen.getByText("选择扫描件…"));
  await until(() => expect(screen.getByText("2 个文件")).toBeInTheDocument());
  if (untick) fireEvent.click(screen.getByRole("checkbox"));
  fireEvent.click(screen.getByText("开始匹配"));
}

beforeEach(() => {
  fake.on("plugin:dialog|open", ["/s/起诉状_张三.pdf", "/s/SKM_0002.png", "/s/起诉状_张三.pdf"]);
});

describe("BackfillDialog", () => {
  it.each([
    ["ticked", false, false],
    ["unticked", true, true],
  ])("with the vision box %s sends noVlm %s", async (_what, untick, noVlm) => {
    fake.on("backfill_plan", PLAN);
    open();
    await pickAndMatch(untick);
    await until(() => expect(screen.getByTestId("backfill-review")).toBeInTheDocument());
    expect(fake.callsOf("backfill_plan")).toEqual([
      { batch: "批一", files: ["/s/起诉状_张三.pdf", "/s/SKM_0002.png"], noVlm },
    ]);
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({
      options: {
        multiple: true,
        title: "选择盖章扫描件（可多选）…",
        filters: [{ name: "材料文件", extensions: ["pdf", "png", "jpg", "jpeg", "docx"] }],
      },
    });
  });

  it.each([
    ["ok false with its error", { ok: false, error: "批次不存在" }, "批次不存在"],
    ["ok false without an error", { ok: false, error: "" }, "匹配失败"],
  ])("a plan answered %s returns to the form", async (_what, answer, shown) => {
    fake.on("backfill_plan", answer);
    open();
    await pickAndMatch();
    await until(() => expect(screen.getByText(shown)).toBeInTheDocument());
    expect(screen.getByText("开始匹配")).toBeInTheDocument();
    expect(screen.queryByTestId("backfill-review")).toBeNull();
  });

  it("closes by ✕ and Escape in the form and the review, by neither while matching, never beside the card", async () => {
    const held = fake.hold("backfill_plan");
    const { onClose } = open();
    const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    fireEvent.click(document.querySelector(".onboard-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
    await pickAndMatch();
    escape();
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    expect(onClose).toHaveBeenCalledTimes(1);
    held.resolve(PLAN);
    await until(() => expect(screen.getByTestId("backfill-review")).toBeInTheDocument());
    escape();
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("shows the phase of the progress lines while planning, and keeps the last 300 lines", async () => {
    const held = fake.hold("backfill_plan");
    open();
    await pickAndMatch();
    expect(screen.getByTestId("backfill-phase")).toHaveTextContent("匹配中…");
    for (let i = 0; i < 350; i++) fake.emit("backfill:log", `line ${i}`);
    fake.emit("backfill:log", 'PROGRESS {"stage":"vlm","current":2,"total":2,"label":"SKM_0002.png"}');
    await until(() =>
      expect(screen.getByTestId("backfill-phase")).toHaveTextContent("VLM 识别 2/2\u3000SKM_0002.png", {
        normalizeWhitespace: false,
      }),
    );
    const lines = screen.getByTestId("backfill-log").textContent!.split("\n");
    expect(lines).toHaveLength(300);
    expect(lines[0]).toBe("line 51");
    held.resolve(PLAN);
    await until(() => expect(screen.getByTestId("backfill-review")).toBeInTheDocument());
  });

  it("reviews, assigns, writes and reports a partial result as a warning", async () => {
    fake.on("backfill_plan", PLAN).on("backfill_apply", {
      ok: true,
      applied: 1,
      skipped: 1,
      errors: [{ file: "/s/SKM_0002.png", error: "目标文件已存在（未覆盖）：SKM_0002.png" }],
      linkage: { P1: { evidence_dir: { ok: true }, precheck: { status: "missing", missing: ["身份证明"] } } },
    });
    const { onDone } = open();
    await pickAndMatch();
    await until(() => expect(screen.getByText("执行回填（1 项）")).toBeInTheDocument());
    const rows = document.querySelectorAll("tr.backfill-row");
    expect(rows[1]).toHaveClass("backfill-low");
    expect(rows[1]).toHaveTextContent("未匹配");
    fireEvent.change(rows[1].querySelector("select[aria-label='案件']")!, { target: { value: "P2" } });
    expect(rows[1]).toHaveTextContent("待人工");
    fireEvent.click(screen.getByText("执行回填（2 项）"));
    await until(() =>
      expect(screen.getByTestId("backfill-result")).toHaveTextContent("回填部分完成 1/2\u3000跳过 1", {
        normalizeWhitespace: false,
      }),
    );
    expect(screen.getByTestId("backfill-result")).toHaveClass("backfill-result-warn");
    expect(screen.getByText("✕ /s/SKM_0002.png：目标文件已存在（未覆盖）：SKM_0002.png")).toBeInTheDocument();
    expect(screen.getByTestId("backfill-linkage-row")).toHaveTextContent("证据目录 已更新 预检 missing：缺 身份证明");
    const sent = JSON.parse(String(fake.callsOf("backfill_apply")[0].plan)) as {
      party_id: string;
      match_method: string;
    }[];
    expect(sent.map((r) => [r.party_id, r.match_method])).toEqual([
      ["P1", "filename"],
      ["P2", "manual"],
    ]);
    expect(fake.callsOf("backfill_apply")[0].noLinkage).toBeNull();
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("with nothing assigned the write is disabled; nothing written calls no onDone", async () => {
    fake
      .on("backfill_plan", { ...PLAN, plan: [] })
      .on("backfill_apply", { ok: true, applied: 0, skipped: 1, errors: [] });
    const { onDone } = open();
    await pickAndMatch();
    await until(() => expect(screen.getByText("执行回填（0 项）")).toBeDisabled());
    fireEvent.click(screen.getByText("上一步"));
    expect(screen.getByText("2 个文件")).toBeInTheDocument();
    await settle();
    expect(onDone).not.toHaveBeenCalled();
  });
});
