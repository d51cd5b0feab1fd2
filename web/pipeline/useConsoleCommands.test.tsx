import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame, type FrameProbe } from "../app/testing/frame";
import { settle, until } from "../app/testing/until";
import { HELP_TEXT } from "./commandBar";
import { useConsoleCommands } from "./useConsoleCommands";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const BATCH = { name: "2026Q3 花都", output_dir: "/o", cases_dir: "/c" };
function commandsProbe() {
  const hook = {} as { send: (text: string) => Promise<void> };
  function Commands() {
    hook.send = useConsoleCommands();
    return null;
  }
  return { hook, Commands };
}
const { hook, Commands } = commandsProbe();

beforeEach(() => {
  fake
    .on("account_status", { ok: true, logged_in: true })
    .on("inspect_dashboard", {
      cases: [
        { name: "张三", party_id: "P1" },
        { name: "", party_id: "P2" },
      ],
    })
    .on("list_cases", ["001张三", "002_P2"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null)
    .on("run_extract", { ok: true, party_id: "P1", 法院省份: "广东省" })
    .on("run_ocr", { ok: true })
    .on("run_complaint", { ok: true })
    .on("run_pipeline", { ok: true });
});

/** The frame with the batch list loaded; `open` selects the batch and then opens that case tab. */
async function frame(open: "none" | "batch" | string = "batch") {
  const f = renderInFrame(<Commands />);
  act(() => f.probe.batch.setBatches([BATCH]));
  if (open !== "none") act(() => f.probe.tabs.openBatch(BATCH.name));
  if (open !== "none" && open !== "batch") act(() => f.probe.tabs.openCase(BATCH.name, open));
  await settle();
  fake.calls.length = 0;
  return f.probe;
}

async function sent(probe: FrameProbe, text: string) {
  const before = probe.console.messages.length;
  await act(async () => {
    await hook.send(text);
  });
  await settle();
  return probe.console.messages.slice(before).map((m) => [m.role, m.content, m.variant]);
}

const user = (text: string) => ["user", text, "default"];
const system = (text: string, variant = "default") => ["system", text, variant];

describe("answers that run nothing", () => {
  it.each([
    ["hello", [system("当前仅支持斜杠命令，自然语言 Agent 将在 V2 上线。输入 /help 查看可用命令。")]],
    ["/HELP", [system("未知命令 /HELP。自然语言 Agent 尚未支持（V2 规划），请使用 /help。", "error")]],
    ["/", [system("未知命令 /。自然语言 Agent 尚未支持（V2 规划），请使用 /help。", "error")]],
    ["/help more words", [system(HELP_TEXT)]],
    ["/batch", [system("请提供批次名称，例如 /batch 2026Q3花都", "error")]],
    ["/batch 2026q3 花都", [system("批次「2026q3 花都」不存在", "error")]],
    ["/extract", [system("未选择文件夹，请从左侧选择案件或指定 /extract [folder]", "error")]],
    ["/extract 009别处", [system("文件夹「009别处」不在当前批次中", "error")]],
    ["/ocr", [system("请先打开一个案件标签", "error")]],
    ["/complaint", [system("请先打开一个案件标签", "error")]],
  ])("%s", async (text, answers) => {
    const probe = await frame("batch");
    expect(await sent(probe, text)).toEqual([user(text), ...answers]);
    expect(fake.calls.filter((c) => c.cmd.startsWith("run_"))).toEqual([]);
  });

  it("/runall without a batch asks for one", async () => {
    const probe = await frame("none");
    expect(await sent(probe, "/runall 20")).toEqual([user("/runall 20"), system("请先选择一个批次", "error")]);
  });
});

describe("commands that run", () => {
  it("/batch with several blanks opens the batch of single blanks, whose console says so and keeps it", async () => {
    const probe = await frame("none");
    fake.on("console_tail", [{ id: "1-0", role: "system", content: "旧消息", variant: "log", timestamp: 1, ts: 1 }]);
    await sent(probe, "/batch 2026Q3   花都");
    expect(probe.tabs.active).toMatchObject({ kind: "batch", batchName: "2026Q3 花都" });
    expect(probe.console.activeBatch).toBe("2026Q3 花都");
    expect(probe.console.messages.map((m) => [m.role, m.content, m.variant])).toEqual([
      system("旧消息", "log"),
      system("已切换到批次：2026Q3 花都", "success"),
    ]);
    await until(() =>
      expect(fake.callsOf("console_append").map((a) => [a.batch, JSON.parse(String(a.linesJson))[0].content])).toEqual([
        ["2026Q3 花都", "已切换到批次：2026Q3 花都"],
      ]),
    );
  });

  it("/extract runs the open case, or the folder named when it is the batch's", async () => {
    const probe = await frame("001张三");
    expect(await sent(probe, "/extract")).toEqual([user("/extract"), system("开始运行 /extract：001张三")]);
    await sent(probe, "/extract 002_P2");
    expect(fake.callsOf("run_extract")).toEqual([
      { folder: "001张三", batch: BATCH.name },
      { folder: "002_P2", batch: BATCH.name },
    ]);
  });

  it.each([
    ["/ocr", "run_ocr", { folder: "001张三", partyId: "P1", batch: BATCH.name }],
    ["/complaint", "run_complaint", { partyId: "P1", batch: BATCH.name }],
  ])("%s runs the step of the open case", async (text, cmd, args) => {
    const probe = await frame("001张三");
    expect(await sent(probe, text)).toEqual([user(text), system("开始运行 " + text)]);
    expect(fake.callsOf(cmd)).toEqual([args]);
  });

  it("/ocr takes the longest name that occurs in the folder, not the first", async () => {
    fake
      .on("inspect_dashboard", {
        cases: [
          { name: "王五", party_id: "P5" },
          { name: "王五六", party_id: "P56" },
        ],
      })
      .on("list_cases", ["001王五六"]);
    const probe = await frame("001王五六");
    await sent(probe, "/ocr");
    expect(fake.callsOf("run_ocr")).toEqual([{ folder: "001王五六", partyId: "P56", batch: BATCH.name }]);
  });

  it("/ocr on a case whose name does not occur in its folder says so and runs nothing", async () => {
    const probe = await frame("002_P2");
    expect(await sent(probe, "/ocr")).toEqual([
      user("/ocr"),
      system("当前案件尚无案件识别码，请先运行 /extract", "error"),
    ]);
    expect(fake.count("run_ocr")).toBe(0);
  });

  it.each([
    ["/runall 20", { limit: 20 }, "批量处理：2026Q3 花都（限 20 个）"],
    ["/runall", { limit: null }, "批量处理：2026Q3 花都"],
  ])("%s runs the batch", async (text, args, start) => {
    const probe = await frame("batch");
    const answers = await sent(probe, text);
    expect(fake.callsOf("run_pipeline")[0]).toMatchObject(args);
    expect(answers.slice(0, 2)).toEqual([user(text), system(start)]);
  });
});
