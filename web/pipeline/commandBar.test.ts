import { describe, expect, it } from "vitest";
import { HELP_TEXT, parseCommand } from "./commandBar";

describe("parseCommand", () => {
  it.each([
    ["hello", { type: "chat", text: "hello" }],
    ["  你好  世界 ", { type: "chat", text: "你好  世界" }],
    ["/extract", { type: "extract" }],
    ["/extract   补充/赵六_HT2023004  ", { type: "extract", folder: "补充/赵六_HT2023004" }],
    ["/extract a   b\tc", { type: "extract", folder: "a b c" }],
    ["/ocr ignored words", { type: "ocr" }],
    ["/complaint", { type: "complaint" }],
    ["/runall", { type: "runall" }],
    ["/runall 20", { type: "runall", limit: 20 }],
    ["/runall 12abc", { type: "runall", limit: 12 }],
    ["/runall -3", { type: "runall", limit: -3 }],
    ["/runall abc", { type: "runall" }],
    ["/batch", { type: "batch" }],
    ["/batch 2026Q3   花都", { type: "batch", name: "2026Q3 花都" }],
    ["/help me please", { type: "help" }],
    ["   /help   ", { type: "help" }],
    ["/HELP", { type: "unknown", raw: "HELP" }],
    ["/", { type: "unknown", raw: "" }],
    ["/ help", { type: "unknown", raw: "" }],
    ["/storyline P1", { type: "unknown", raw: "storyline" }],
  ])("%j", (input, command) => {
    expect(parseCommand(input)).toEqual(command);
  });
});

it("has the help text of nine lines with the commands padded to 19 characters", () => {
  expect(HELP_TEXT.split("\n")).toEqual([
    "可用命令：",
    "/extract [folder]  — 运行合帙（缺省使用当前选中的文件夹）",
    "/ocr               — 运行 PDF 拆分（需先完成合帙）",
    "/complaint         — 生成起诉状（需先完成拆分）",
    "/runall [limit]    — 一键运行当前批次全部案件（可限数量）",
    "/batch <name>      — 切换到指定批次",
    "/help              — 显示本帮助",
    "",
    "当前仅支持斜杠命令。自然语言 Agent 将在 V2 上线。",
  ]);
  expect(HELP_TEXT.endsWith("\n")).toBe(false);
});
