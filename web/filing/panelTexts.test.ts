import { describe, expect, it } from "vitest";
import { directSubmitQuestion, listEndLines, listStartLine, singleEndLine, singleStartLine } from "./panelTexts";

describe("run lines", () => {
  it.each([
    [{ submit: false, visible: true }, "开始 RPA 立案（当前案 P1，预览屏确认后提交，可视化）"],
    [{ submit: true, visible: false }, "开始 RPA 立案（当前案 P1，直接提交（跳过预览确认），后台静默）"],
  ])("single start %o", (mode, line) => {
    expect(singleStartLine("当前案 P1", mode)).toBe(line);
  });

  it("list start names the count", () => {
    expect(listStartLine("立选中", 3, { submit: false, visible: true })).toBe(
      "开始 RPA 批量立案（立选中 3 案，预览屏确认后提交，可视化）",
    );
  });

  it.each([
    [
      { ok: true, stage: "已提交", error: "", stopped: false },
      { text: "RPA 立案完成（已提交）", variant: "success" },
    ],
    [
      { ok: true, stage: "完善信息", error: "", stopped: true },
      { text: "RPA 立案已停止（完善信息，未提交，站点保留待提交草稿）", variant: "log" },
    ],
    [
      { ok: false, stage: "", error: "登录失败", stopped: false },
      { text: "RPA 立案失败：登录失败", variant: "error" },
    ],
    [
      { ok: false, stage: "", error: "", stopped: false },
      { text: "RPA 立案失败：未知错误", variant: "error" },
    ],
    [null, { text: "RPA 立案失败：未知错误", variant: "error" }],
  ])("single end %o", (result, line) => {
    expect(singleEndLine(result)).toEqual(line);
  });

  it.each([
    [
      "all good",
      { failedWhole: null, refused: false, success: 3, failed: 0, skipped: 1, errors: [] },
      [{ text: "RPA 批量立案：成功 3，失败 0，预检拦截 1", variant: "success" }],
    ],
    [
      "one failed",
      {
        failedWhole: null,
        refused: false,
        success: 2,
        failed: 1,
        skipped: 0,
        errors: [{ partyId: "P3", err: "超时" }],
      },
      [
        { text: "RPA 批量立案：成功 2，失败 1，预检拦截 0", variant: "error" },
        { text: "  ✗ P3：超时", variant: "error" },
      ],
    ],
    [
      "failed as a whole",
      { failedWhole: "登录失败", refused: true, success: 0, failed: 0, skipped: 0, errors: [] },
      [{ text: "RPA 批量立案失败：登录失败", variant: "error" }],
    ],
    [
      "refused without an error: the counts, as a failure",
      { failedWhole: null, refused: true, success: 0, failed: 0, skipped: 0, errors: [] },
      [{ text: "RPA 批量立案：成功 0，失败 0，预检拦截 0", variant: "error" }],
    ],
    ["no result object", null, [{ text: "RPA 批量立案：成功 0，失败 0，预检拦截 0", variant: "success" }]],
  ])("list end: %s", (_, result, lines) => {
    expect(listEndLines(result)).toEqual(lines);
  });

  it("the direct-submit question names the count", () => {
    expect(directSubmitQuestion(3)).toBe(
      "将真实提交 3 案到人民法院在线服务网（法律动作，提交后不可撤回；勾选直接提交=跳过预览确认）。确认继续？",
    );
  });
});
