import { describe, expect, it } from "vitest";
import { readAtomLogLine } from "./atomLogLine";

describe("readAtomLogLine", () => {
  it.each([
    ["PROGRESS with party_id is a case's change", 'PROGRESS {"party_id":"P1","step":"ocr"}', { kind: "caseProgress" }],
    ["PROGRESS with party_id null is still a case's change", 'PROGRESS {"party_id":null}', { kind: "caseProgress" }],
    [
      "PROGRESS without party_id is the pipeline's progress",
      'PROGRESS {"current":2,"total":4,"folder":"李四","step":"ocr"}',
      { kind: "progress", progress: { current: 2, total: 4, folder: "李四", step: "ocr" } },
    ],
    ["PROGRESS with a value that is no object is progress too", "PROGRESS 7", { kind: "progress", progress: 7 }],
    ["PROGRESS with text that does not parse is a plain line", "PROGRESS 半截{", { kind: "log" }],
    ["PROGRESS without its blank is a plain line", 'PROGRESS{"current":1}', { kind: "log" }],
    [
      "CASE_DONE names its case when it can",
      'CASE_DONE {"folder":"张三","ok":true,"party_id":"P9"}',
      { kind: "caseDone", partyId: "P9" },
    ],
    ["CASE_DONE with any other rest", "CASE_DONE 张三 完成", { kind: "caseDone", partyId: null }],
    ["PAUSED", "PAUSED", { kind: "paused" }],
    ["RESUMED", "RESUMED", { kind: "resumed" }],
    ['"PAUSED " with a trailing blank is a plain line', "PAUSED ", { kind: "log" }],
    ["paused in small letters is a plain line", "paused", { kind: "log" }],
    ['"RESUMED" after a blank is a plain line', " RESUMED", { kind: "log" }],
    [
      "RESULT with failure groups is a summary; a group without step gets -",
      'RESULT {"ok":true,"error_groups":[{"step":"ocr","count":2,"error":"缺页"},{"count":1,"error":"超时"}]}',
      { kind: "failureSummary", text: "[失败汇总] ocr ×2：缺页；- ×1：超时" },
    ],
    ["RESULT with an empty group list is a plain line", 'RESULT {"ok":true,"error_groups":[]}', { kind: "log" }],
    ["RESULT without groups is a plain line", 'RESULT {"ok":true,"party_id":"P1"}', { kind: "log" }],
    ["RESULT that does not parse is a plain line", "RESULT {", { kind: "log" }],
    ["PREVIEW_READY is a plain line here", 'PREVIEW_READY {"party_id":"P1"}', { kind: "log" }],
    ["any other line", "[run] python3 -m pipeline --batch 示例批次", { kind: "log" }],
  ])("%s", (_what, line, action) => {
    expect(readAtomLogLine(line)).toEqual(action);
  });
});
