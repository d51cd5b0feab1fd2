import { describe, expect, it } from "vitest";
import type { CaseRow } from "../app";
import { FILING_ACTIONS, filingBadge, filingOf, type FilingState } from "./filingRules";

const NOW = Date.parse("2026-03-01T10:00:00.000Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const row = (court_filing: unknown, extra: Partial<CaseRow> = {}): CaseRow => ({
  party_id: "P1",
  court_filing,
  ...extra,
});

describe("filingOf", () => {
  it.each([
    ["absent", undefined, null],
    ["null", null, null],
    ["empty text", "", null],
    ["a text is its status", "preview_wait", { status: "preview_wait" }],
    [
      "an object is the record",
      { status: "submitted", site_case_id: "S9" },
      { status: "submitted", site_case_id: "S9" },
    ],
    ["a number is a record without keys", 7, {}],
    ["an array is a record without keys", ["x"], {}],
  ])("%s", (_, value, expected) => {
    expect(filingOf(row(value))).toEqual(expected);
  });
});

describe("filingBadge", () => {
  const cases: [string, CaseRow, FilingState | null, string | null, RegExp | string | null][] = [
    [
      "a stage 30 s back runs, over a site draft",
      row({ stage: "上传材料", stage_at: ago(30000), site_status: "待提交" }),
      "drafting",
      "网立中·上传材料",
      "正在执行：上传材料（30s 前更新）",
    ],
    [
      "a stage ten minutes back falls through to the site status",
      row({ stage: "上传材料", stage_at: ago(600000), site_status: "待提交" }),
      "pending_submit",
      "待提交",
      "站点：待提交（草稿已填，未提交）——✓ 确认提交 或 ▶ 继续网立",
    ],
    [
      "200 ms back gives 1 s",
      row({ stage: "登录", stage_at: ago(200) }),
      "drafting",
      "网立中·登录",
      "正在执行：登录（1s 前更新）",
    ],
    [
      "1.5 s back gives 2 s",
      row({ stage: "登录", stage_at: ago(1500) }),
      "drafting",
      "网立中·登录",
      "正在执行：登录（2s 前更新）",
    ],
    ["a stage in the future is not running", row({ stage: "登录", stage_at: ago(-5000) }), null, null, null],
    ["a time that does not parse is not running", row({ stage: "登录", stage_at: "昨天" }), null, null, null],
    [
      "an unknown stage never runs",
      row({ stage: "喝茶", stage_at: ago(1000), status: "submitted" }),
      "filed",
      "已网立",
      "本地已提交（未经站点确证）——点同步刷新权威状态",
    ],
    [
      "both site markers: the earlier rule wins",
      row({ site_status: "已提交，已受理" }),
      "accepted",
      "已受理",
      "站点：已提交，已受理（法院已受理）",
    ],
    ["no marker: the text itself", row({ site_status: "补正中" }), "other", "补正中", "站点：补正中"],
    [
      "deleted on the site",
      row({ site_status: "已删除", status: "submitted" }),
      "deleted",
      "已删除",
      "站点确证：案件已不在法院网「我的立案」列表；重新立案后自动恢复",
    ],
    ["withdrawn on the site", row({ site_status: "已撤回" }), "withdrawn", "已撤回", "站点：已撤回"],
    ["docketed", row({ site_status: "已立案（2026）" }), "docketed", "已立案", "站点：已立案（2026）（已出案号）"],
    ["under review", row({ site_status: "待审核" }), "filed", "已网立", "站点：待审核（已提交待法院审查）"],
    [
      "a bare preview_wait",
      row("preview_wait"),
      "pending_submit",
      "待提交",
      "本地：preview_wait（草稿已填到预览屏，未提交）——✓ 确认提交 或 ▶ 继续网立",
    ],
    [
      "locally withdrawn",
      row({ status: "withdrawn" }),
      "withdrawn",
      "已撤回",
      "本地已撤回（站点状态未确证）——点同步刷新",
    ],
    ["submit not seen", row({ status: "submit_unverified" }), "drafting", "提交待确认", /^本地：已点击提交但未观察到/],
    [
      "a failed wizard",
      row({ status: "wizard_failed" }),
      "drafting",
      "网立中",
      "本地：wizard_failed（运行中途失败，站点留有草稿）——▶ 断点续跑",
    ],
    [
      "only site_case_id",
      row({ site_case_id: "S1" }),
      "pending_submit",
      "待提交",
      "站点已有案件草稿记录（本地状态未确证）——点同步刷新，或 ▶ 继续网立",
    ],
    ["no record, no checks", row(undefined), null, null, null],
    [
      "no record, has_checks",
      row(undefined, { has_checks: true }),
      "precheck",
      "预检",
      "网立预检阶段：预检结果见质检 tab，立案入口在批次总览的立案面板",
    ],
    [
      "an unknown local status with checks",
      row({ status: "new" }, { has_checks: true }),
      "precheck",
      "预检",
      /^网立预检/,
    ],
  ];
  it.each(cases)("%s", (_, r, state, label, title) => {
    const badge = filingBadge(r, NOW);
    expect(badge?.state ?? null).toBe(state);
    expect(badge?.label ?? null).toBe(label);
    if (title instanceof RegExp) expect(badge?.title).toMatch(title);
    else expect(badge?.title ?? null).toBe(title);
  });

  it("reads the clock when no time is given", () => {
    expect(filingBadge(row({ stage: "登录", stage_at: new Date().toISOString() }))?.state).toBe("drafting");
  });
});

describe("FILING_ACTIONS", () => {
  it.each([
    ["precheck", []],
    ["drafting", ["resume", "confirmSubmit", "sync", "view", "del"]],
    ["pending_submit", ["resume", "confirmSubmit", "sync", "view", "del"]],
    ["filed", ["sync", "view", "withdraw"]],
    ["accepted", ["sync", "view"]],
    ["deleted", []],
    ["other", ["sync", "view"]],
  ] as const)("%s", (state, actions) => {
    expect(FILING_ACTIONS[state]).toEqual(actions);
  });
});
