import { useCallback } from "react";
import { findCaseByName, useBatch, useConsoleActions, useTabs, type CaseRow } from "../app";
import { HELP_TEXT, parseCommand } from "./commandBar";

/** The case identifier the slash commands act on: that of the dashboard row
 *  whose name occurs in the folder (the longest name winning, as for the case
 *  tabs, but with no fallback to the identifier itself), else null. */
export function slashCaseId(cases: readonly CaseRow[] | undefined, folder: string): string | null {
  const row = findCaseByName(cases, folder);
  return typeof row?.party_id === "string" && row.party_id !== "" ? row.party_id : null;
}

const NO_CASE_ID = "当前案件尚无案件识别码，请先运行 /extract";

/** The console's slash commands: echoes the text, answers it, or starts the
 *  step or run through the batch state; settles when that has ended. */
export function useConsoleCommands(): (text: string) => Promise<void> {
  const { currentBatch, batches, folders, dashboard, handleRun, handleRunAll } = useBatch();
  const { active, openBatch } = useTabs();
  const { appendMessage, setActiveBatch } = useConsoleActions();

  return useCallback(
    async (input: string) => {
      const command = parseCommand(input);
      appendMessage("user", input, "default");
      const say = (content: string, variant = "default") => appendMessage("system", content, variant);
      const openFolder =
        active.kind === "case" && currentBatch !== null && active.batchName === currentBatch
          ? active.folder || null
          : null;

      switch (command.type) {
        case "chat":
          say("当前仅支持斜杠命令，自然语言 Agent 将在 V2 上线。输入 /help 查看可用命令。");
          return;
        case "unknown":
          say(`未知命令 /${command.raw}。自然语言 Agent 尚未支持（V2 规划），请使用 /help。`, "error");
          return;
        case "help":
          say(HELP_TEXT);
          return;
        case "batch":
          if (!command.name) say("请提供批次名称，例如 /batch 2026Q3花都", "error");
          else if (!batches.some((b) => b.name === command.name)) say(`批次「${command.name}」不存在`, "error");
          else {
            openBatch(command.name);
            // The console follows the batch before it says so, so the line is kept in that batch's log.
            setActiveBatch(command.name);
            say("已切换到批次：" + command.name, "success");
          }
          return;
        case "extract": {
          const folder = command.folder ?? openFolder;
          if (!folder) say("未选择文件夹，请从左侧选择案件或指定 /extract [folder]", "error");
          else if (command.folder !== undefined && !folders.includes(command.folder))
            say(`文件夹「${command.folder}」不在当前批次中`, "error");
          else {
            say("开始运行 /extract：" + folder);
            await handleRun("extract", folder, null);
          }
          return;
        }
        case "ocr":
        case "complaint": {
          if (!openFolder) {
            say("请先打开一个案件标签", "error");
            return;
          }
          const partyId = slashCaseId(dashboard?.cases, openFolder);
          if (!partyId) {
            say(NO_CASE_ID, "error");
            return;
          }
          say("开始运行 /" + command.type);
          await handleRun(command.type, openFolder, partyId);
          return;
        }
        case "runall":
          if (!currentBatch) say("请先选择一个批次", "error");
          else await handleRunAll(command.limit);
          return;
      }
    },
    [
      appendMessage,
      setActiveBatch,
      active,
      currentBatch,
      batches,
      folders,
      dashboard,
      handleRun,
      handleRunAll,
      openBatch,
    ],
  );
}
