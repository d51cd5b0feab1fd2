// The panel's robot runs, for one case or a list of cases. A run goes on
// when the panel goes away; its end still clears the shared run state and
// reloads the dashboard.
import { useCallback } from "react";
import { useBatch } from "../app";
import { courtRpaFile, courtRpaFileBatch } from "../app/api";
import {
  listEndLines,
  listStartLine,
  singleEndLine,
  singleStartLine,
  type LogVariant,
  type RunMode,
} from "./panelTexts";
import { fileBatchResultOf, fileRunResultOf } from "./robotResults";
import { useLatest } from "./useLatest";

export interface RunHost {
  batch: string | null;
  onLog: (text: string, variant: LogVariant) => void;
  onDone: () => void;
  clearStage: () => void;
}

export interface RobotRuns {
  runOne: (label: string, partyId: string, mode: RunMode) => Promise<void>;
  runList: (label: string, partyIds: string[], mode: RunMode) => Promise<void>;
}

export function useRobotRuns(host: RunHost): RobotRuns {
  const { setFilingActive, setPreviewPartyId } = useBatch();
  const latest = useLatest(host);

  const run = useCallback(
    async (start: string, call: () => Promise<void>, failureTag: string) => {
      const h = latest.current;
      setFilingActive(true);
      h.clearStage();
      h.onLog(start, "default");
      try {
        await call();
      } catch (e) {
        latest.current.onLog(`[${failureTag}] ${String(e)}`, "error");
      } finally {
        setFilingActive(false);
        setPreviewPartyId(null);
        latest.current.clearStage();
        latest.current.onDone();
      }
    },
    [setFilingActive, setPreviewPartyId, latest],
  );

  const runOne = useCallback(
    (label: string, partyId: string, mode: RunMode) => {
      const batch = latest.current.batch;
      return run(
        singleStartLine(label, mode),
        async () => {
          const line = singleEndLine(fileRunResultOf(await courtRpaFile(partyId, batch, mode.submit, !mode.visible)));
          latest.current.onLog(line.text, line.variant);
        },
        "RPA 立案",
      );
    },
    [run, latest],
  );

  const runList = useCallback(
    (label: string, partyIds: string[], mode: RunMode) => {
      const batch = latest.current.batch;
      return run(
        listStartLine(label, partyIds.length, mode),
        async () => {
          const answer = await courtRpaFileBatch(partyIds, batch, mode.submit, !mode.visible);
          for (const line of listEndLines(fileBatchResultOf(answer))) latest.current.onLog(line.text, line.variant);
        },
        "RPA 批量立案",
      );
    },
    [run, latest],
  );

  return { runOne, runList };
}
