import { describe, expect, it } from "vitest";
import {
  EXTRACT_PROVINCE_HINT,
  batchRunRefusal,
  extractHint,
  failedFolders,
  pipelineArgs,
  runStartLine,
  stepAnswerFailure,
  type RunGuardState,
  type RunOptions,
} from "./runRules";

const IDLE: RunGuardState = { batchRunning: false, running: null, currentBatch: "A" };

describe("the guards of a whole-batch run, in their order", () => {
  it.each<[string, Partial<RunGuardState>, RunOptions, ReturnType<typeof batchRunRefusal>]>([
    ["a run under way comes first, even without a batch", { batchRunning: true, currentBatch: null }, {}, "busy"],
    ["a step under way", { running: "ocr", currentBatch: null }, { folders: [] }, "busy"],
    ["no batch comes before an empty list", { currentBatch: null }, { folders: [] }, "noBatch"],
    ["an empty list and nothing else", {}, { folders: [] }, "empty"],
    ["an empty list with a limit of 0 is still empty", {}, { folders: [], limit: 0 }, "empty"],
    ["an empty list beside resume runs", {}, { folders: [], resume: true }, null],
    ["no option at all runs the whole batch", {}, {}, null],
    ["a limit of 0 counts as none: the whole batch", {}, { limit: 0 }, null],
    ["a negative limit passes (the back end refuses it)", {}, { limit: -3 }, null],
    ["a folder list", {}, { folders: ["a"] }, null],
  ])("%s", (_what, state, options, refusal) => {
    expect(batchRunRefusal({ ...IDLE, ...state }, options)).toBe(refusal);
  });
});

describe("the start line and the command's arguments", () => {
  it.each<[RunOptions, string, ReturnType<typeof pipelineArgs>]>([
    [
      {},
      "批量处理：A",
      { batch: "A", start: "extract", limit: null, onlyFolder: null, foldersJson: null, resume: null },
    ],
    [
      { limit: 20 },
      "批量处理：A（限 20 个）",
      { batch: "A", start: "extract", limit: 20, onlyFolder: null, foldersJson: null, resume: null },
    ],
    [
      { limit: Number.NaN },
      "批量处理：A",
      { batch: "A", start: "extract", limit: null, onlyFolder: null, foldersJson: null, resume: null },
    ],
    [
      { folders: ["张三", "补充/赵六"], limit: 5 },
      "批量处理：A（2 个案件）",
      { batch: "A", start: "extract", limit: 5, onlyFolder: null, foldersJson: '["张三","补充/赵六"]', resume: null },
    ],
    [
      { onlyFolder: "张三" },
      "批量处理：A",
      { batch: "A", start: "extract", limit: null, onlyFolder: "张三", foldersJson: null, resume: null },
    ],
    [
      { resume: true },
      "批量处理：A",
      { batch: "A", start: "extract", limit: null, onlyFolder: null, foldersJson: null, resume: true },
    ],
  ])("%j", (options, line, args) => {
    expect(runStartLine("批量处理", "A", options)).toBe(line);
    expect(pipelineArgs("A", options)).toEqual(args);
  });
});

it("takes the failed folders of a run record in its order", () => {
  const record = {
    cases: { b: { status: "failed" }, a: { status: "ok" }, c: { status: "failed" }, d: "failed", e: {} },
  };
  expect(failedFolders(record)).toEqual(["b", "c"]);
  expect(failedFolders({ totals: { failed: 2 } })).toEqual([]);
  expect(failedFolders(null)).toEqual([]);
});

describe("a step's answer", () => {
  it.each([
    [
      "ok false with an error is a failure",
      { ok: false, error: "案件识别码与案件目录不符" },
      "案件识别码与案件目录不符",
    ],
    ["ok false without an error gets the fallback", { ok: false }, "ocr 运行失败"],
    ["ok true is no failure", { ok: true }, null],
    ["an answer without ok is no failure", { party_id: "P1" }, null],
    ["null is no failure", null, null],
  ])("%s", (_what, answer, failure) => {
    expect(stepAnswerFailure("ocr", answer)).toBe(failure);
  });

  it.each([
    [{ party_id: "P1" }, EXTRACT_PROVINCE_HINT],
    [{ party_id: "P1", 法院省份: "" }, EXTRACT_PROVINCE_HINT],
    [{ party_id: "P1", 法院省份: "广东省" }, null],
    [{ party_id: "", 法院省份: "" }, null],
    ["text", null],
  ])("after extract %j gives the province hint %j", (answer, hint) => {
    expect(extractHint(answer)).toBe(hint);
  });
});
