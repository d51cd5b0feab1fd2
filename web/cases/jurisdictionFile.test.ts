import { describe, expect, it } from "vitest";
import { jurisdictionOf } from "./jurisdictionFile";

const EMPTY = { selection: null, connections: [], analysis: "", strategy: "" };
const NO_SELECTION = {
  basis: "",
  court: "",
  province: "",
  court_name: "",
  source: "",
  flags: [],
  fallback: false,
  fallback_reason: "",
  reasoning: "",
  warnings: [],
};
const NO_CONNECTION = {
  key: "",
  label: "",
  applicable: false,
  court: "",
  conclusion: "",
  source_file: "",
  source_excerpt: "",
  clauses: [],
};

describe("jurisdictionOf", () => {
  it.each<[string, unknown, unknown]>([
    // Only an answer that is no object is no result: the view says so.
    ["no object", "jurisdiction", null],
    ["null", null, null],
    ["a list", [], null],
    // An older result without selection or connections reads as such.
    ["an empty object", {}, EMPTY],
    ["an older result", { analysis: "旧分析", strategy: 3 }, { ...EMPTY, analysis: "旧分析" }],
    [
      "a full result",
      {
        selection: {
          basis: "被告所在地",
          court: "甲法院",
          province: "北京市",
          court_name: "甲法院",
          source: "台账",
          flags: ["台账冲突"],
          fallback: true,
          fallback_reason: "无约定",
          reasoning: "按住址",
          warnings: ["缺住址"],
        },
        connections: [
          {
            key: "defendant",
            label: "被告住所地",
            applicable: true,
            court: "甲法院",
            conclusion: "可管辖",
            source_file: "台账",
            source_excerpt: "朝阳区",
            clauses: [
              { primary: true, contract_name: "借款合同", article: "第十条", clause_type: "A", clause: "甲方所在地" },
            ],
          },
        ],
        analysis: "分析",
        strategy: "策略",
      },
      {
        selection: {
          basis: "被告所在地",
          court: "甲法院",
          province: "北京市",
          court_name: "甲法院",
          source: "台账",
          flags: ["台账冲突"],
          fallback: true,
          fallback_reason: "无约定",
          reasoning: "按住址",
          warnings: ["缺住址"],
        },
        connections: [
          {
            key: "defendant",
            label: "被告住所地",
            applicable: true,
            court: "甲法院",
            conclusion: "可管辖",
            source_file: "台账",
            source_excerpt: "朝阳区",
            clauses: [
              { primary: true, contract_name: "借款合同", article: "第十条", clause_type: "A", clause: "甲方所在地" },
            ],
          },
        ],
        analysis: "分析",
        strategy: "策略",
      },
    ],
    ["a selection that is no object", { selection: "甲法院" }, EMPTY],
    [
      "selection members of the wrong kind; flags that are no text or empty are dropped",
      { selection: { court: 1, fallback: "yes", flags: ["台账冲突", "", 2], warnings: "缺住址" } },
      { ...EMPTY, selection: { ...NO_SELECTION, flags: ["台账冲突"] } },
    ],
    [
      "connections and clauses that are no objects are left out",
      { connections: [null, "c", { applicable: "yes", clauses: [1, { primary: "yes" }] }] },
      {
        ...EMPTY,
        connections: [
          {
            ...NO_CONNECTION,
            clauses: [{ primary: false, contract_name: "", article: "", clause_type: "", clause: "" }],
          },
        ],
      },
    ],
    ["connections that are no list", { connections: { key: "x" } }, EMPTY],
  ])("%s", (_what, file, read) => {
    expect(jurisdictionOf(file)).toEqual(read);
  });
});
