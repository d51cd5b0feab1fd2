// The shell's public face for features: the three shared providers and their
// hooks, shared components, the records they hand out and small value
// readers. The back end is reached through ./api, the platform through
// ./bridge, local storage through ./storage.
export { AnswersProvider, useAnswerStore } from "./answers/AnswersProvider";
export { answerKey, type AnswerStore } from "./answers/answerStore";
export { useFreshLoad, useKeyedAnswer, useKeyedLoad, useKeyedState, type KeyedLoad } from "./answers/useKeyed";
export { BatchProvider, useBatch, type BatchValue } from "./batch/BatchProvider";
export { caseMatcher, findCaseByFolder, findCaseByName } from "./batch/findCaseByFolder";
export { loadBatches } from "./batch/loadBatches";
export { useTargetPartyIds } from "./batch/useTargetPartyIds";
export { usePipelineProgress, useStepRunCount } from "./batch/runLiveHooks";
export type { CaseStep } from "./batch/caseStep";
export type {
  BatchListResult,
  BatchRecord,
  CaseRow,
  Dashboard,
  FilingRequest,
  RunErrorGroup,
  RunRecord,
  RunTotals,
  TableRow,
} from "./batch/types";
export {
  ConsoleProvider,
  useConsole,
  useConsoleActions,
  type ConsoleActions,
  type ConsoleValue,
} from "./console/ConsoleProvider";
export type { ConsoleLine, ConsoleMessage, ConsoleRole, ConsoleVariant } from "./console/types";
export { CONSOLE_DRAW_MS, STREAM_PAUSE_MS, streamPauseMs, untilStreamPaused } from "./console/consoleLines";
export { TabProvider, useTabs, type TabsValue } from "./tabs/TabProvider";
export type { TabEntry, TabKind } from "./tabs/tabsReducer";
export { ConfirmItemCard, type ConfirmItem, type ConfirmItemCardProps } from "./components/ConfirmItemCard";
export { ModalFrame, WaitingOverlay } from "./components/ModalFrame";
export { TableGrid } from "./components/TableGrid";
export { failureDetail, failureText, UNKNOWN_ERROR } from "./failureText";
export { BATCH_RUN_LOCK_TIP, runLock, type RunLock } from "./runLock";
export { count, isRecord, isStopped, refusalOf, STOPPED, text, unconfirmedOf } from "./values";
