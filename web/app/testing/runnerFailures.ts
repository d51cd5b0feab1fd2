// Failure texts as the runner hands them to a view, and what the view shows
// of each: shared by the tests of every view that shows such a text.

/** A list cut into five runs whose third was killed: the quiet runner's
 *  lines, the note of how far the work got, then what runs 1 and 2 reported. */
const SPLIT_NOTE =
  "（共 200 项分 5 批执行，第 3 批（第 81 至 120 项）失败：前 80 项已处理，后 80 项未执行）\n" +
  "第 1 批（第 1 至 40 项）：成功 39 项，跳过 0 项，失败 1 项\n" +
  "✗ P1 归集: 源文件不存在：/c/甲一/已删除.txt\n" +
  "第 2 批（第 41 至 80 项）：成功 40 项，跳过 0 项";

/** [the rejection's text, the text shown] of a killed split run. */
export const SPLIT_RUN_FAILURE: [string, string] = [
  "cwd=/opt/wrenby\nPYTHONPATH=/opt/wrenby\n" + SPLIT_NOTE,
  SPLIT_NOTE,
];

/** [what, the rejection's text, the text shown]. */
export const RUNNER_FAILURES: [string, string, string][] = [
  ["a killed run of a list cut in parts: the note and the earlier runs' reports kept", ...SPLIT_RUN_FAILURE],
  [
    "a refusal: the working folder left out, the reason trimmed",
    "cwd=/opt/wrenby\nPYTHONPATH=/opt/wrenby\n  批次已存在：示例批次\n",
    "批次已存在：示例批次",
  ],
  [
    "a working folder with a line break in it",
    "cwd=/home/a\nb\nPYTHONPATH=/home/a\nb\nTraceback (most recent call last):\nValueError: 坏值\n",
    "Traceback (most recent call last):\nValueError: 坏值",
  ],
  ["no standard error at all", "cwd=/opt/wrenby\nPYTHONPATH=/opt/wrenby\n \n", "未知错误"],
  ["a streaming run's failure, as it came", "batch_admin 退出码 1\n  最后一行  ", "batch_admin 退出码 1\n  最后一行  "],
  [
    "a start failure naming its folder, as it came",
    "启动 python 失败: 无此文件 (cwd=/opt)",
    "启动 python 失败: 无此文件 (cwd=/opt)",
  ],
  ["two folders that differ are no runner prefix", "cwd=/a\nPYTHONPATH=/b\n原因", "cwd=/a\nPYTHONPATH=/b\n原因"],
];
