import { describe, expect, it } from "vitest";
import { robotLineOf } from "./robotLines";

describe("robotLineOf", () => {
  it.each([
    ["a stage", 'PROGRESS {"stage":"登录","party_id":"P1"}', { kind: "stage", stage: "登录" }],
    ["a step's progress with ok is not a stage", 'PROGRESS {"ok":true,"stage":"登录"}', null],
    ["ok false is not a stage either", 'PROGRESS {"ok":false,"stage":"登录"}', null],
    ["stage not text", 'PROGRESS {"stage":3}', null],
    ["PROGRESS not JSON", "PROGRESS 登录", null],
    ["PROGRESS an array", 'PROGRESS ["登录"]', null],
    ["prefix without its blank", 'PROGRESS{"stage":"登录"}', null],
    ["lower case prefix", 'progress {"stage":"登录"}', null],
    [
      "a preview",
      'PREVIEW_READY {"party_id":"P1","court":"某某法院","shot":"/d/P1.png"}',
      { kind: "preview", partyId: "P1", court: "某某法院", shot: "/d/P1.png" },
    ],
    [
      "a numeric identifier",
      'PREVIEW_READY {"party_id":1024}',
      { kind: "preview", partyId: "1024", court: "", shot: "" },
    ],
    ["no identifier", "PREVIEW_READY {}", { kind: "preview", partyId: "", court: "", shot: "" }],
    ["PREVIEW_READY not JSON", "PREVIEW_READY P1", null],
    ["a RESULT line", 'RESULT {"ok":true}', null],
    ["plain text", "登录成功", null],
  ])("%s", (_, line, expected) => {
    expect(robotLineOf(line)).toEqual(expected);
  });
});
