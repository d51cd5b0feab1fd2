import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { stepStates, type CaseFacts } from "./caseSteps";
import { CaseWorkspace } from "./CaseWorkspace";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const NOTHING: CaseFacts = {
  folder: null,
  partyId: null,
  hasIndex: false,
  hasDocx: false,
  hasEvidence: false,
  hasChecks: false,
  hasJurisdiction: false,
};

describe("the enable and done rules of the steps", () => {
  // Columns: 1. 提取 … 6. 质检; E enabled, D done, ED both, - neither.
  it.each<[string, Partial<CaseFacts>, string]>([
    ["a tab without a folder", {}, "- - - - - -"],
    ["a folder without a case", { folder: "f" }, "E - - - - -"],
    ["an extracted case", { folder: "f", partyId: "P" }, "ED E - - - -"],
    ["an index without a complaint", { folder: "f", partyId: "P", hasIndex: true }, "ED ED E E E -"],
    ["a complaint: checks can run", { folder: "f", partyId: "P", hasIndex: true, hasDocx: true }, "ED ED E ED E E"],
    [
      "every step done",
      {
        folder: "f",
        partyId: "P",
        hasIndex: true,
        hasDocx: true,
        hasEvidence: true,
        hasChecks: true,
        hasJurisdiction: true,
      },
      "ED ED ED ED ED ED",
    ],
    ["done flags without their conditions", { hasChecks: true, hasEvidence: true }, "- - - - D D"],
  ])("%s", (_what, facts, expected) => {
    const marks = stepStates({ ...NOTHING, ...facts })
      .map((s) => (s.enabled ? "E" : "") + (s.done ? "D" : "") || "-")
      .join(" ");
    expect(marks).toBe(expected);
  });
});

const ROWS: CaseRow[] = [
  { name: "张三", party_id: "P1", has_index: true, has_docx: false, has_jurisdiction: true },
  { name: "李四", party_id: "P2", has_index: true, has_docx: true, has_checks: true },
];

beforeEach(() => {
  fake
    .on("account_status", { ok: true, logged_in: true })
    .on("inspect_dashboard", { cases: ROWS })
    .on("list_cases", ["001张三", "002李四", "003无名"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null)
    .on("run_pipeline", { ok: true });
});

async function openCase(folder: string) {
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches([{ name: "示例批次", output_dir: "/o", cases_dir: "/c" }]));
  act(() => frame.probe.tabs.openBatch("示例批次"));
  await settle();
  act(() => frame.probe.tabs.openCase("示例批次", folder));
  const draw = () => frame.rerender(<CaseWorkspace entry={frame.probe.tabs.active} />);
  draw();
  await settle();
  return { ...frame, draw };
}

const step = (label: string) => screen.getByRole("button", { name: new RegExp("^" + label.replace(".", "\\.")) });
const stepButtons = () => [...document.querySelectorAll<HTMLButtonElement>(".case-step")];

describe("the pipeline view", () => {
  it("marks done steps and enables what the case allows", async () => {
    await openCase("001张三");
    expect(stepButtons().map((b) => [b.textContent, b.disabled])).toEqual([
      ["1. 提取✓", false],
      ["2. 拆分✓", false],
      ["3. 管辖✓", false],
      ["4. 起诉状", false],
      ["5. 证据目录", false],
      ["6. 质检", true],
    ]);
    expect(document.querySelectorAll(".arrow")).toHaveLength(6);
    expect(screen.getByTestId("case-pipeline").querySelector(".pipeline-meta")?.textContent).toBe(
      "文件夹：001张三\u3000案件识别码：P1",
    );
  });

  it("lets only extraction run for a folder that joins no case, and shows no identifier", async () => {
    await openCase("003无名");
    expect(stepButtons().filter((b) => !b.disabled)).toHaveLength(1);
    expect(step("1. 提取")).toBeEnabled();
    expect(step("1. 提取").textContent).toBe("1. 提取");
    expect(screen.getByTestId("case-pipeline").querySelector(".pipeline-meta")?.textContent).toBe("文件夹：003无名");
  });

  it("holds every step and 跑当前案件 while a step runs, and frees them when it fails", async () => {
    const { probe, draw } = await openCase("002李四");
    const ocr = fake.hold("run_ocr");
    fireEvent.click(step("2. 拆分"));
    await settle();
    draw();
    expect(probe.batch.running).toBe("ocr");
    expect(stepButtons().every((b) => b.disabled)).toBe(true);
    expect(screen.getByRole("button", { name: "跑当前案件" })).toBeDisabled();
    await act(async () => ocr.reject("atoms.ocr: 模拟失败"));
    await settle();
    draw();
    expect(
      stepButtons()
        .filter((b) => !b.disabled)
        .map((b) => b.dataset.step),
    ).toEqual(["extract", "ocr", "jurisdiction", "complaint", "evidence_dir", "checks"]);
    expect(fake.callsOf("run_ocr")).toEqual([{ folder: "002李四", partyId: "P2", batch: "示例批次" }]);
  });

  it("holds them during a pipeline run, and runs the whole case from 跑当前案件", async () => {
    const { draw } = await openCase("001张三");
    const run = fake.hold("run_pipeline");
    fireEvent.click(screen.getByRole("button", { name: "跑当前案件" }));
    await settle();
    draw();
    expect(stepButtons().every((b) => b.disabled)).toBe(true);
    expect(screen.getByRole("button", { name: "跑当前案件" })).toBeDisabled();
    expect(fake.callsOf("run_pipeline")[0]).toMatchObject({ batch: "示例批次", onlyFolder: "001张三" });
    await act(async () => run.resolve({ ok: true }));
  });

  it("runs a done step again", async () => {
    fake.on("run_jurisdiction", { ok: true });
    await openCase("001张三");
    fireEvent.click(step("3. 管辖"));
    await settle();
    expect(fake.callsOf("run_jurisdiction")).toEqual([{ partyId: "P1", batch: "示例批次" }]);
  });
});

describe("the view buttons", () => {
  it("list the views in order, mark the tab's view, and switch it through the tab", async () => {
    const { probe, draw } = await openCase("001张三");
    const nav = () => [...document.querySelectorAll(".case-view-btn:not(.case-view-storyline)")];
    expect(nav().map((b) => b.textContent)).toEqual([
      "流水线",
      "案件信息",
      "案件材料",
      "管辖",
      "起诉状",
      "证据目录",
      "质检",
    ]);
    expect(nav()[0]).toHaveClass("active");
    fireEvent.click(screen.getByRole("button", { name: "起诉状" }));
    expect(probe.tabs.active.activeView).toBe("complaint");
    draw();
    expect(screen.getByText(/规则在重新生成起诉状时注入|请先选择案件，再使用起诉状对话微调/)).toBeInTheDocument();
    expect(screen.queryByTestId("case-pipeline")).toBeNull();
    expect(nav()[4]).toHaveClass("active");
  });

  it("offer the storyline for a case with an identifier only", async () => {
    fake.on("read_storyline", "故事");
    const { probe, draw } = await openCase("001张三");
    expect(screen.getByRole("button", { name: "故事线" })).toHaveAttribute(
      "title",
      "故事化呈现案件历程（借款→逾期→债转→起诉）",
    );
    act(() => probe.tabs.openCase("示例批次", "003无名"));
    draw();
    expect(screen.queryByRole("button", { name: "故事线" })).toBeNull();
  });
});
