// Failure texts as the runner hands them to a view, and what the view shows
// of each: shared by the tests of every view that shows such a text.

/** [what, the rejection's text, the text shown]. */
export const RUNNER_FAILURES: [string, string, string][] = [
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
