import { describe, expect, it } from "vitest";
import { isStopped } from "./values";

describe("isStopped", () => {
  it.each<[unknown, boolean]>([
    ["已停止", true],
    ["pipeline: 已停止于第 2 案", true],
    [new Error("已停止"), true],
    ["停止信号发送失败", false],
    ["另一个批处理正在运行", false],
    [null, false],
  ])("%s → %s", (error, stopped) => {
    expect(isStopped(error)).toBe(stopped);
  });
});
