// The console's input line: what a sent text means, and the help text.

export type ConsoleCommand =
  | { type: "chat"; text: string }
  | { type: "extract"; folder?: string }
  | { type: "ocr" }
  | { type: "complaint" }
  | { type: "runall"; limit?: number }
  | { type: "batch"; name?: string }
  | { type: "help" }
  | { type: "unknown"; raw: string };

const HELP_ROWS: [string, string][] = [
  ["/extract [folder]", "运行合帙（缺省使用当前选中的文件夹）"],
  ["/ocr", "运行 PDF 拆分（需先完成合帙）"],
  ["/complaint", "生成起诉状（需先完成拆分）"],
  ["/runall [limit]", "一键运行当前批次全部案件（可限数量）"],
  ["/batch <name>", "切换到指定批次"],
  ["/help", "显示本帮助"],
];

export const HELP_TEXT = [
  "可用命令：",
  ...HELP_ROWS.map(([command, what]) => `${command.padEnd(19)}— ${what}`),
  "",
  "当前仅支持斜杠命令。自然语言 Agent 将在 V2 上线。",
].join("\n");

/** The leading decimal integer of a text ("12abc" gives 12), or none. */
function leadingInteger(argument: string | undefined): number | undefined {
  if (argument === undefined) return undefined;
  const n = Number.parseInt(argument, 10);
  return Number.isNaN(n) ? undefined : n;
}

export function parseCommand(input: string): ConsoleCommand {
  const trimmed = input.trim();
  if (!trimmed.startsWith("/")) return { type: "chat", text: trimmed };
  const [word, ...rest] = trimmed.slice(1).split(/\s+/);
  const argument = rest.join(" ").trim() || undefined;
  switch (word) {
    case "extract":
      return argument === undefined ? { type: "extract" } : { type: "extract", folder: argument };
    case "ocr":
      return { type: "ocr" };
    case "complaint":
      return { type: "complaint" };
    case "runall": {
      const limit = leadingInteger(argument);
      return limit === undefined ? { type: "runall" } : { type: "runall", limit };
    }
    case "batch":
      return argument === undefined ? { type: "batch" } : { type: "batch", name: argument };
    case "help":
      return { type: "help" };
    default:
      return { type: "unknown", raw: word };
  }
}
