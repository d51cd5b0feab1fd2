import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { RUNNER_FAILURES } from "../app/testing/runnerFailures";
import { renderInFrame } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { FilingPanel, type FilingPanelProps } from "./FilingPanel";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

beforeEach(() => {
  fake.reset();
  fake.on("court_rpa_get_config", { headless: false });
});

async function show(overrides: Partial<FilingPanelProps> = {}) {
  const onLog = vi.fn();
  const onOpenSettings = vi.fn();
  const props: FilingPanelProps = {
    batch: "B",
    partyId: "P1",
    busy: false,
    selectedPartyIds: ["P1"],
    allPartyIds: ["P1", "P2"],
    onOpenSettings,
    onLog,
    onDone: vi.fn(),
    ...overrides,
  };
  const frame = renderInFrame(<FilingPanel {...props} />);
  await settle();
  const lines = () => onLog.mock.calls.map(([text, variant]) => `${variant}|${text}`);
  return { ...frame, lines, onOpenSettings, props };
}

const button = (name: string) => screen.getByRole("button", { name });
const uploadCase = () => button("上传当前案件材料到云服务");
const uploadBatch = () => button("批量上传本批次材料到云服务");
const settings = () => button("设置：Brisklane SaaS / 网立账号");
const resultLine = () => screen.queryByTestId("filing-upload-result");
const badge = () => screen.queryByTestId("filing-running-badge");

const GREEN = "filing-upload-ok";
const RED = "filing-upload-fail";

describe("FilingPanel: the upload result line and its console lines", () => {
  it.each([
    [
      "one case, every file uploaded",
      "case",
      { ok: true, party_id: "P1", uploaded: 3, failed: 0, log_path: "/o/log/a.jsonl" },
      "✓ P1：成功 3，失败 0",
      GREEN,
      ["default|开始云端上传：案件 P1", "success|云端上传完成：成功 3 个文件"],
    ],
    [
      "one case, ok but a file failed",
      "case",
      { ok: true, party_id: "P1", uploaded: 2, failed: 1 },
      "✗ P1：成功 2，失败 1",
      RED,
      ["default|开始云端上传：案件 P1", "error|云端上传未完成：成功 2 个文件，失败 1 个"],
    ],
    [
      "one case refused with an error",
      "case",
      { ok: false, party_id: "P1", error: "未找到 caseitem" },
      "✗ 未找到 caseitem",
      RED,
      ["default|开始云端上传：案件 P1", "error|云端上传失败：未找到 caseitem"],
    ],
    [
      "one case refused without an error",
      "case",
      { ok: false },
      "✗ 上传失败",
      RED,
      ["default|开始云端上传：案件 P1", "error|云端上传失败：未知错误"],
    ],
    [
      "the batch, every case uploaded",
      "batch",
      { ok: true, success: 2, total: 2, uploaded_files: 5, failed: 0, skipped: 0, log_path: "/o/log/b.jsonl" },
      "✓ 成功 2/2 案，5 个文件",
      GREEN,
      ["default|开始批量云端上传：批次 B", "success|批量云端上传完成：成功 2 / 2 案，共 5 个文件"],
    ],
    [
      "the batch, ok but a case failed",
      "batch",
      { ok: true, success: 1, total: 2, uploaded_files: 3, failed: 1, skipped: 0 },
      "✗ 成功 1/2 案，失败 1 案，3 个文件",
      RED,
      ["default|开始批量云端上传：批次 B", "error|批量云端上传结束：成功 1，失败 1，跳过 0"],
    ],
    [
      "the batch refused, counts absent",
      "batch",
      { ok: false, error: "未配置资产包" },
      "✗ 未配置资产包",
      RED,
      ["default|开始批量云端上传：批次 B", "error|批量云端上传结束：成功 0，失败 0，跳过 0"],
    ],
    [
      "the batch answered with no object",
      "batch",
      "nonsense",
      "✗ 上传失败",
      RED,
      ["default|开始批量云端上传：批次 B", "error|批量云端上传结束：成功 0，失败 0，跳过 0"],
    ],
  ])("%s", async (_, which, answer, text, colour, logged) => {
    const cmd = which === "case" ? "run_filing_upload" : "run_filing_upload_batch";
    fake.on(cmd, answer);
    const { lines } = await show();
    fireEvent.click(which === "case" ? uploadCase() : uploadBatch());
    await until(() => expect(resultLine()).not.toBeNull());
    const shown = screen.getByText(text);
    expect(shown).toHaveClass(colour);
    const logPath = typeof answer === "object" && "log_path" in answer ? answer.log_path : "";
    expect(resultLine()).toHaveTextContent(logPath ? `${text}\u3000审计日志：${logPath}` : text, {
      normalizeWhitespace: false,
    });
    if (logPath) expect(screen.getByText(logPath).tagName).toBe("CODE");
    expect(lines()).toEqual(logged);
    expect(fake.callsOf(cmd)).toEqual([
      which === "case" ? { batch: "B", partyId: "P1", caseitemId: null } : { batch: "B", casePackageId: null },
    ]);
  });

  it.each([
    ["one case", "run_filing_upload", uploadCase, "[云端上传] 无 RESULT 行"],
    ["the batch", "run_filing_upload_batch", uploadBatch, "[批量云端上传] 无 RESULT 行"],
  ])("a failed command for %s shows its text in red and logs it tagged", async (_, cmd, click, logged) => {
    fake.fail(cmd, "无 RESULT 行");
    const { lines } = await show();
    fireEvent.click(click());
    await until(() => expect(resultLine()).not.toBeNull());
    expect(screen.getByText("✗ 无 RESULT 行")).toHaveClass(RED);
    expect(lines().at(-1)).toBe(`error|${logged}`);
  });
});

describe("FilingPanel: an upload's failure text and its batch", () => {
  it.each(RUNNER_FAILURES)("reads a failed upload through the views' failure reader: %s", async (_what, raw, shown) => {
    fake.fail("run_filing_upload", raw);
    const { lines } = await show();
    fireEvent.click(uploadCase());
    await until(() => expect(resultLine()).not.toBeNull());
    expect(resultLine()?.textContent).toBe(`✗ ${shown}`);
    expect(lines().at(-1)).toBe(`error|[云端上传] ${shown}`);
  });

  it("shows an upload's result with its own batch only", async () => {
    fake.on("run_filing_upload", { ok: true, party_id: "P1", uploaded: 1, failed: 0 });
    const frame = await show();
    fireEvent.click(uploadCase());
    await until(() => expect(resultLine()).not.toBeNull());
    frame.rerender(<FilingPanel {...frame.props} batch="C" />);
    await settle();
    expect(resultLine()).toBeNull();
    frame.rerender(<FilingPanel {...frame.props} batch="B" />);
    await settle();
    expect(resultLine()).toHaveTextContent("✓ P1：成功 1，失败 0");
  });
});

describe("FilingPanel: while an upload runs", () => {
  it("reads 上传中, blocks every start but keeps settings open, and drops the last result", async () => {
    fake.on("run_filing_upload", { ok: true, party_id: "P1", uploaded: 1 });
    const held = fake.hold("run_filing_upload_batch");
    const { onOpenSettings } = await show();
    fireEvent.click(uploadCase());
    await until(() => expect(resultLine()).not.toBeNull());
    fireEvent.click(uploadBatch());
    await until(() => expect(badge()).toHaveTextContent("上传中"));
    expect(resultLine()).toBeNull();
    for (const name of ["上传当前案件材料到云服务", "批量上传本批次材料到云服务", "立选中（1）", "立本批次"]) {
      expect(button(name)).toBeDisabled();
    }
    expect(settings()).toBeEnabled();
    fireEvent.click(settings());
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
    act(() => held.resolve({ ok: true, success: 2, total: 2, uploaded_files: 4 }));
    await until(() => expect(badge()).toBeNull());
    expect(uploadBatch()).toBeEnabled();
  });

  it.each([
    ["the batch tab (no current case)", { partyId: null }, true, false, true],
    ["no batch", { batch: null }, true, true, true],
    ["busy", { busy: true }, true, true, false],
  ])("in %s the buttons are disabled as they should be", async (_, over, caseOff, batchOff, settingsOn) => {
    await show(over);
    expect(uploadCase().hasAttribute("disabled")).toBe(caseOff);
    expect(uploadBatch().hasAttribute("disabled")).toBe(batchOff);
    expect(settings().hasAttribute("disabled")).toBe(!settingsOn);
  });
});
