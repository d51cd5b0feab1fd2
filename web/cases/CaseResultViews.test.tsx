import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BatchRecord, CaseRow } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { CaseWorkspace } from "./CaseWorkspace";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const ROWS: CaseRow[] = [
  { name: "张三", party_id: "P1", has_index: true, has_docx: true, has_checks: true, has_jurisdiction: true },
  { name: "李四", party_id: "P2", has_index: true, has_docx: true, has_checks: true, has_jurisdiction: true },
];
const BATCH: BatchRecord = { name: "示例批次", output_dir: "/o", cases_dir: "/c", jurisdiction_basis: "人工指定" };

// What the files hold now, per case: a step that runs changes them.
let seal: Record<string, string>;
let court: Record<string, string>;

beforeEach(() => {
  seal = { P1: "yes", P2: "no_file" };
  court = { P1: "甲法院", P2: "乙法院" };
  fake
    .on("account_status", { ok: true, logged_in: true })
    .on("inspect_dashboard", { cases: ROWS })
    .on("list_cases", ["张三_1", "李四_2"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null)
    .on("read_checks", (a: Args) => ({ seal: { status: seal[String(a.partyId)], details: [] } }))
    .on("read_jurisdiction", (a: Args) => ({ selection: { court: court[String(a.partyId)] }, analysis: "分析" }))
    .on("read_storyline", "故事")
    .on("run_checks", (a: Args) => {
      seal[String(a.partyId)] = "no";
      return { ok: true, party_id: a.partyId };
    })
    .on("jurisdiction_set_court", (a: Args) => {
      court[String(a.partyId)] = String(a.court);
      return { ok: true, court: a.court };
    });
});

async function openCase(folder: string, view: string) {
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches([BATCH]));
  act(() => frame.probe.tabs.openBatch("示例批次"));
  await settle();
  act(() => frame.probe.tabs.openCase("示例批次", folder));
  act(() => frame.probe.tabs.setView(frame.probe.tabs.active.key, view));
  const draw = () => frame.rerender(<CaseWorkspace entry={frame.probe.tabs.active} />);
  draw();
  await settle();
  return { ...frame, draw };
}

const sealLine = () => document.querySelector(".check-title")!.textContent;

describe("the checks and jurisdiction views in the workspace", () => {
  it("shows the checks of the tab's case, read from the batch output folder", async () => {
    await openCase("张三_1", "checks");
    expect(fake.callsOf("read_checks")).toEqual([{ partyId: "P1", output: "/o" }]);
    expect(sealLine()).toBe("印章检查（逾期未还款查询）：✓ 有盖章");
  });

  it("reads the checks afresh when a step of the case has ended", async () => {
    const { probe, draw } = await openCase("张三_1", "checks");
    await act(() => probe.batch.handleRun("checks", "张三_1", "P1"));
    draw();
    await settle();
    expect(fake.count("read_checks")).toBe(2);
    expect(sealLine()).toBe("印章检查（逾期未还款查询）：✗ 无盖章（需人工补章/换件）");
  });

  it("keeps the checks when a step of another case ends", async () => {
    const { probe, draw } = await openCase("张三_1", "checks");
    await act(() => probe.batch.handleRun("checks", "李四_2", "P2"));
    draw();
    await settle();
    expect(fake.count("read_checks")).toBe(1);
  });

  it("shows each case tab its own checks", async () => {
    const { probe, draw } = await openCase("张三_1", "checks");
    act(() => probe.tabs.openCase("示例批次", "李四_2"));
    act(() => probe.tabs.setView(probe.tabs.active.key, "checks"));
    draw();
    await settle();
    expect(sealLine()).toBe("印章检查（逾期未还款查询）：– 无逾期未还款查询文件");
  });

  it("sets a court for the case, logs it, and reads the analysis again", async () => {
    const { probe, draw } = await openCase("张三_1", "jurisdiction");
    expect(document.querySelector(".juris-court")).toHaveTextContent("甲法院");
    fireEvent.change(screen.getByRole("textbox", { name: "个案指定法院" }), { target: { value: "丙法院" } });
    fireEvent.click(screen.getByRole("button", { name: "指定到本案" }));
    await settle();
    draw();
    await settle();
    expect(fake.callsOf("jurisdiction_set_court")).toEqual([{ batch: "示例批次", partyId: "P1", court: "丙法院" }]);
    expect(fake.count("read_jurisdiction")).toBe(2);
    expect(document.querySelector(".juris-court")).toHaveTextContent("丙法院");
    expect(probe.console.messages.map((m) => [m.content, m.variant])).toContainEqual([
      "P1 个案指定：丙法院（已回写表3）",
      "success",
    ]);
    expect(fake.count("inspect_dashboard")).toBeGreaterThan(1);
  });

  it("opens the storyline of the case from the workspace", async () => {
    await openCase("张三_1", "pipeline");
    fireEvent.click(screen.getByRole("button", { name: "故事线" }));
    await settle();
    expect(screen.getByTestId("storyline-dialog")).toHaveTextContent("故事");
    expect(fake.callsOf("read_storyline")).toEqual([{ partyId: "P1", output: "/o" }]);
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(screen.queryByTestId("storyline-dialog")).toBeNull();
  });
});
