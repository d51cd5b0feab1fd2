import { describe, expect, it } from "vitest";
import { fileBatchResultOf, fileRunResultOf, rpaSettingsOf, signalResultOf, siteActionResultOf } from "./robotResults";

describe("siteActionResultOf", () => {
  it.each([
    ["not an object", "ok", null],
    ["an array", [], null],
    ["ok true", { ok: true }, { ok: true, error: "", found: null, goneConfirmed: false }],
    ["ok absent is a failure", {}, { ok: false, error: "", found: null, goneConfirmed: false }],
    [
      "ok false with its error",
      { ok: false, error: "未登录" },
      { ok: false, error: "未登录", found: null, goneConfirmed: false },
    ],
    [
      "a sync that found nothing",
      { ok: true, found: false, gone_confirmed: true },
      { ok: true, error: "", found: false, goneConfirmed: true },
    ],
    [
      "found as text is not read",
      { ok: true, found: "false", gone_confirmed: "yes" },
      { ok: true, error: "", found: null, goneConfirmed: false },
    ],
  ])("%s", (_, value, expected) => {
    expect(siteActionResultOf(value)).toEqual(expected);
  });
});

describe("signalResultOf", () => {
  it.each([
    ["not an object", null, null],
    ["ok true", { ok: true }, { ok: true, error: "" }],
    ["no ok key", { name: "P1_submit" }, { ok: true, error: "" }],
    ["ok false", { ok: false, error: "没有等待信号的 RPA" }, { ok: false, error: "没有等待信号的 RPA" }],
    ["ok false, error not text", { ok: false, error: 3 }, { ok: false, error: "" }],
  ])("%s", (_, value, expected) => {
    expect(signalResultOf(value)).toEqual(expected);
  });
});

describe("fileRunResultOf", () => {
  it.each([
    ["not an object", 1, null],
    ["done", { ok: true, stage: "预览" }, { ok: true, stage: "预览", error: "", stopped: false }],
    [
      "submitted",
      { ok: true, stage: "提交中", submitted: true },
      { ok: true, stage: "提交中", error: "", stopped: false },
    ],
    [
      "stopped at the preview",
      { ok: true, stage: "完善信息", submitted: false },
      { ok: true, stage: "完善信息", error: "", stopped: true },
    ],
    ["failed", { ok: false, error: "登录失败" }, { ok: false, stage: "", error: "登录失败", stopped: false }],
    ["ok not a boolean", { ok: "true" }, { ok: false, stage: "", error: "", stopped: false }],
  ])("%s", (_, value, expected) => {
    expect(fileRunResultOf(value)).toEqual(expected);
  });
});

describe("fileBatchResultOf", () => {
  it.each([
    ["not an object", "x", null],
    ["counts absent", {}, { failedWhole: null, refused: false, success: 0, failed: 0, skipped: 0, errors: [] }],
    [
      "counts and errors",
      {
        ok: true,
        success: 2,
        failed: 1,
        skipped: 0,
        errors: [{ party_id: "P3", err: "超时" }, "junk", { party_id: 7 }],
      },
      {
        failedWhole: null,
        refused: false,
        success: 2,
        failed: 1,
        skipped: 0,
        errors: [
          { partyId: "P3", err: "超时" },
          { partyId: "7", err: "" },
        ],
      },
    ],
    [
      "failed as a whole",
      { ok: false, error: "登录失败" },
      { failedWhole: "登录失败", refused: true, success: 0, failed: 0, skipped: 0, errors: [] },
    ],
    [
      "ok false without error keeps the counts",
      { ok: false, failed: 2 },
      { failedWhole: null, refused: true, success: 0, failed: 2, skipped: 0, errors: [] },
    ],
    [
      "errors not a list",
      { errors: "x" },
      { failedWhole: null, refused: false, success: 0, failed: 0, skipped: 0, errors: [] },
    ],
  ])("%s", (_, value, expected) => {
    expect(fileBatchResultOf(value)).toEqual(expected);
  });
});

describe("rpaSettingsOf", () => {
  it.each([
    ["not an object", null, null],
    ["a refused read", { ok: false, error: "x", headless: true }, null],
    ["headless true", { headless: true, has_password: true }, { headless: true }],
    ["headless absent", { has_password: false }, { headless: false }],
    ["headless as text", { headless: "true" }, { headless: false }],
  ])("%s", (_, value, expected) => {
    expect(rpaSettingsOf(value)).toEqual(expected);
  });
});
