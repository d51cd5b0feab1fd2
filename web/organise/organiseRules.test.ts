import { describe, expect, it } from "vitest";
import { planActionOf, type ApplyResult, type PlanAction } from "./fileOps";
import {
  actionLine,
  failedApplyLines,
  historyOf,
  newOrganiseMsgId,
  ORGANISE_HISTORY_WINDOW,
  parseFailure,
  planSummary,
  reportLines,
  splitOps,
  type ChatMessage,
} from "./organiseRules";

const action = (over: Partial<Record<string, unknown>>): PlanAction =>
  planActionOf({
    case: "P1",
    case_name: "张三",
    src: "/c/张三/诉状.docx",
    dst: "/o/诉状/张三.docx",
    status: "ok",
    ...over,
  });

describe("message ids", () => {
  it("counts up across calls", () => {
    const [a, b] = [newOrganiseMsgId(), newOrganiseMsgId()];
    expect(a).toMatch(/^bc-\d+-\d+$/);
    expect(Number(b.split("-")[2])).toBe(Number(a.split("-")[2]) + 1);
  });
});

describe("the history of a request", () => {
  const msg = (i: number, warnings?: string[]): ChatMessage => ({
    id: String(i),
    role: i % 2 ? "assistant" : "user",
    content: `m${i}`,
    warnings,
  });
  it.each([
    ["no message yet", [], []],
    ["a message with warnings", [msg(1, ["甲", "乙"])], [{ role: "assistant", content: "m1\n（系统提示：甲；乙）" }]],
    ["empty warnings add nothing", [msg(0, [])], [{ role: "user", content: "m0" }]],
  ])("%s", (_what, messages, expected) => expect(historyOf(messages as ChatMessage[])).toEqual(expected));

  it("sends only the last window of messages", () => {
    const all = Array.from({ length: 9 }, (_, i) => msg(i));
    expect(historyOf(all).map((m) => m.content)).toEqual(["m3", "m4", "m5", "m6", "m7", "m8"]);
    expect(ORGANISE_HISTORY_WINDOW).toBe(6);
  });
  it("is '[]' on the first request", () => expect(JSON.stringify(historyOf([]))).toBe("[]"));
});

describe("the split of a reply's operations", () => {
  it("keeps the order within each domain and drops other domains", () => {
    const ops = [
      { 域: "文件", type: "归集" },
      { 域: "列表", type: "搜索" },
      { 域: "其他", type: "x" },
      { type: "y" },
      { 域: "列表", type: "排序" },
      { 域: "文件", type: "移动" },
    ];
    const { list, files } = splitOps(ops);
    expect(list.map((o) => o.type)).toEqual(["搜索", "排序"]);
    expect(files.map((o) => o.type)).toEqual(["归集", "移动"]);
  });
});

describe("the plan lines", () => {
  it.each([
    ["all ok", [action({}), action({})], "逐文件清单：可执行 2 项"],
    [
      "every status",
      [
        action({}),
        action({ status: "missing" }),
        action({ status: "conflict" }),
        action({ status: "conflict" }),
        action({ status: "error" }),
      ],
      "逐文件清单：可执行 1 项 · 无命中 1 项 · 冲突跳过 2 项 · 非法 1 项",
    ],
    ["none ok", [action({ status: "conflict" })], "逐文件清单：可执行 0 项 · 冲突跳过 1 项"],
  ])("summary: %s", (_what, plan, expected) => expect(planSummary(plan)).toBe(expected));

  it.each([
    ["a copy", {}, "⧉ 张三：诉状.docx → 张三.docx", "fileops-ok", false, false],
    ["a move", { move: true }, "✂ 张三：诉状.docx → 张三.docx", "fileops-ok", false, true],
    [
      "a conflicting move",
      { move: true, status: "conflict" },
      "· 张三：诉状.docx → 张三.docx",
      "fileops-conflict",
      false,
      false,
    ],
    [
      "nothing matched",
      { src: "", dst: "", status: "missing", note: "未找到" },
      "· 张三：（无文件）（未找到）",
      "fileops-missing",
      false,
      false,
    ],
    [
      "an external copy",
      { external: true, dst: "/外/诉状/张三.docx" },
      "⧉ 张三：诉状.docx → /外/诉状/张三.docx",
      "fileops-ok",
      true,
      false,
    ],
    [
      "no display name",
      { case_name: "", status: "error", note: "不允许" },
      "· P1：诉状.docx → 张三.docx（不允许）",
      "fileops-error",
      false,
      false,
    ],
  ])("%s", (_what, over, text, className, external, removes) =>
    expect(actionLine(action(over))).toEqual({ text, className, external, removes }),
  );
});

describe("the report of an apply", () => {
  const result = (over: Partial<ApplyResult>): ApplyResult => ({
    ok: true,
    done: 0,
    skipped: 0,
    errors: [],
    detail: [],
    ...over,
  });
  it.each([
    ["counts only", result({ done: 2, skipped: 1 }), ["执行完成：成功 2 项，跳过 1 项"]],
    [
      "a folder named once, in first-seen order",
      result({
        done: 3,
        detail: [
          { ok: true, dst: "/o/诉状/a.docx" },
          { ok: false, dst: "/o/别处/x.docx" },
          { ok: true, dst: "/o/合同/b.docx" },
          { ok: true, dst: "/o/诉状/c.docx" },
          { ok: true, dst: "" },
        ],
      }),
      ["执行完成：成功 3 项，跳过 0 项", "文件实际落盘目录：/o/诉状、/o/合同"],
    ],
    [
      "failures",
      result({
        ok: false,
        done: 1,
        errors: [
          { case: "张三", op: "移动", error: "写入失败" },
          { case: "李四", op: "归集", error: "无权限" },
        ],
      }),
      ["执行完成：成功 1 项，跳过 0 项，失败 2 项", "✗ 张三 移动: 写入失败", "✗ 李四 归集: 无权限"],
    ],
  ])("%s", (_what, r, expected) => expect(reportLines(r)).toEqual(expected));

  it("puts the failure of an answer ok false first", () => {
    const r = result({ ok: false, skipped: 2 });
    expect(failedApplyLines("批次不存在", r)).toEqual(["执行失败：批次不存在", "执行完成：成功 0 项，跳过 2 项"]);
    expect(failedApplyLines("", r)[0]).toBe("执行失败");
  });

  it("names an unknown parse failure", () => {
    expect(parseFailure("坏了")).toBe("解析失败：坏了");
    expect(parseFailure("")).toBe("解析失败：未知错误");
  });
});
