import { describe, expect, it } from "vitest";
import { checksOf } from "./checksFile";

const NONE = { seal: null, rate: null, litigation: null, precheck: null, checked_at: "" };

describe("checksOf", () => {
  it.each<[string, unknown, unknown]>([
    // Only an answer that is no object is no result: the view says so.
    ["no object", "checks", null],
    ["null", null, null],
    ["a list", [{ seal: {} }], null],
    // An object without checks reads every check as not run.
    ["an empty object", {}, NONE],
    ["checks that are no objects", { seal: "yes", rate: true, litigation: [], precheck: 1 }, NONE],
    [
      "a full file",
      {
        seal: { status: "yes", details: ["已盖章"] },
        rate: { ok: true, paras: ["第一段"] },
        litigation: {
          is_litigation: true,
          status: "warn",
          reason: "逾期",
          completeness: {
            groups: [
              { name: "身份", status: "ok", present: ["身份证"], missing_required: ["合同"], missing_optional: [] },
            ],
          },
          correctness: { items: [{ check: "证件号码", status: "fail", detail: "缺" }] },
        },
        precheck: { status: "ok", items: [{ check: "起诉状", status: "ok", detail: "已生成" }] },
        checked_at: "2025-03-01T08:05:09",
      },
      {
        seal: { status: "yes", details: ["已盖章"] },
        rate: { ok: true, paras: ["第一段"] },
        litigation: {
          is_litigation: true,
          status: "warn",
          reason: "逾期",
          groups: [
            { name: "身份", status: "ok", present: ["身份证"], missing_required: ["合同"], missing_optional: [] },
          ],
          items: [{ check: "证件号码", status: "fail", detail: "缺" }],
        },
        precheck: { status: "ok", items: [{ check: "起诉状", status: "ok", detail: "已生成" }] },
        checked_at: "2025-03-01T08:05:09",
      },
    ],
    // A list entry that is no text is shown as its JSON; a list that is no list is empty.
    [
      "broken lists and members",
      { seal: { status: 3, details: ["a", 1, { b: 2 }] }, rate: { ok: "yes", paras: "不是列表" }, checked_at: 5 },
      { ...NONE, seal: { status: "", details: ["a", "1", '{"b":2}'] }, rate: { ok: false, paras: [] } },
    ],
    // A litigation check without a status passes; one of the wrong kind shows as unknown.
    [
      "a litigation check without status or lists",
      { litigation: { completeness: "x", correctness: { items: "y" } } },
      { ...NONE, litigation: { is_litigation: null, status: "ok", reason: "", groups: [], items: [] } },
    ],
    [
      "a litigation check with a status of the wrong kind",
      { litigation: { is_litigation: "yes", status: 1 } },
      { ...NONE, litigation: { is_litigation: null, status: "", reason: "", groups: [], items: [] } },
    ],
    [
      "group and item members that are no objects or no text",
      {
        litigation: {
          is_litigation: false,
          completeness: { groups: [null, "g", { name: 1, present: "x" }] },
          correctness: { items: [{}, 2] },
        },
        precheck: { items: [{ check: ["c"] }] },
      },
      {
        ...NONE,
        litigation: {
          is_litigation: false,
          status: "ok",
          reason: "",
          groups: [{ name: "", status: "", present: [], missing_required: [], missing_optional: [] }],
          items: [{ check: "", status: "", detail: "" }],
        },
        precheck: { status: "", items: [{ check: "", status: "", detail: "" }] },
      },
    ],
  ])("%s", (_what, file, read) => {
    expect(checksOf(file)).toEqual(read);
  });
});
