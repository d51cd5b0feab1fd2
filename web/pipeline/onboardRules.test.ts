import { describe, expect, it } from "vitest";
import {
  appendLogLine,
  batchNames,
  clashesOf,
  countInput,
  effectiveBatchName,
  ONBOARD_LOG_LIMIT,
  profileNames,
  runFailureText,
  stripOnboardPrefix,
} from "./onboardRules";

describe("stripOnboardPrefix", () => {
  it.each([
    ["[onboard] 扫描资产包", "扫描资产包"],
    ["[onboard]   识别台账列 ", "识别台账列 "],
    ["[onboard]\t试跑", "试跑"],
    ["[onboard]", ""],
    ["[onboard]   ", ""],
    ["[onboard]生成档案", "生成档案"],
    ["发现 4 个案件目录", null],
    [" [onboard] 缩进", null],
    ["[stderr] [onboard] 在中间", null],
    ["[ONBOARD] 大写", null],
  ])("%j gives %j", (line, phase) => {
    expect(stripOnboardPrefix(line)).toBe(phase);
  });
});

describe("the log cut", () => {
  it("keeps the last 500 lines: the 501st pushes out the first", () => {
    let log: string[] = [];
    for (let i = 1; i <= ONBOARD_LOG_LIMIT; i++) log = appendLogLine(log, `line ${i}`);
    expect(log).toHaveLength(500);
    expect(log[0]).toBe("line 1");
    log = appendLogLine(log, "line 501");
    expect(log).toHaveLength(500);
    expect(log[0]).toBe("line 2");
    expect(log.at(-1)).toBe("line 501");
  });
});

describe("countInput", () => {
  it.each([
    ["4", 3, 4],
    ["", 3, 3],
    ["0", 3, 3],
    ["abc", 2, 2],
    ["11", 3, 11],
    ["-1", 3, -1],
    ["1.5", 2, 1.5],
  ])("%j with default %i gives %i", (value, fallback, n) => {
    expect(countInput(value, fallback)).toBe(n);
  });
});

describe("the clash checks", () => {
  const profiles = ["示例贷-消费分期", "旧包"];
  const batches = ["示例批次", "旧包"];
  it.each([
    [
      { packageName: "新包", batchName: "" },
      { profile: false, batch: false },
    ],
    [
      { packageName: " 旧包 ", batchName: "" },
      { profile: true, batch: true },
    ],
    [
      { packageName: "示例贷-消费分期", batchName: "新批次" },
      { profile: true, batch: false },
    ],
    [
      { packageName: "新包", batchName: " 示例批次 " },
      { profile: false, batch: true },
    ],
    [
      { packageName: "   ", batchName: "  " },
      { profile: false, batch: false },
    ],
    [
      { packageName: "", batchName: "示例批次" },
      { profile: false, batch: true },
    ],
  ])("%j clashes as %j", (names, clashes) => {
    expect(clashesOf(names, profiles, batches)).toEqual(clashes);
  });

  it.each([
    [{ packageName: " 包 ", batchName: "" }, "包"],
    [{ packageName: "包", batchName: " 批 " }, "批"],
  ])("the batch set up for %j is %s", (names, batch) => {
    expect(effectiveBatchName(names)).toBe(batch);
  });

  it.each([
    [{ ok: true, profiles: ["甲", 3, "乙"] }, ["甲", "乙"]],
    [{ ok: false, error: "x" }, []],
    [null, []],
  ])("the profile names of %j", (answer, names) => {
    expect(profileNames(answer)).toEqual(names);
  });

  it("reads the batch names of the list", () => {
    expect(batchNames({ batches: [{ name: "甲" }, { error: "坏" }, null, { name: "乙" }] })).toEqual(["甲", "乙"]);
    expect(batchNames("不是列表")).toEqual([]);
  });
});

describe("runFailureText", () => {
  it.each([
    ["已停止", "接入已停止"],
    ["atoms.onboard: 已停止", "接入已停止"],
    ["atoms.onboard: 资产包档案已存在：甲", "atoms.onboard: 资产包档案已存在：甲"],
  ])("%j reads %j", (error, text) => {
    expect(runFailureText(error)).toBe(text);
  });
});
