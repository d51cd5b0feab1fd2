// The panel's robot runs, for one case or a list of cases. A run goes on
// when the panel goes away; its end still clears the shared run state and
// reloads the dashboard, and the failure of a run is kept with its batch for
// the panel's result line.
import { useCallback } from "react";
import { answerKey, failureText, useAnswerStore, useBatch, useKeyedState } from "../app";
import { courtRpaFile, courtRpaFileBatch } from "../app/api";
import {
  listEndLines,
  listStartLine,
  singleEndLine,
  singleStartLine,
  type LogLine,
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
  /** Why the batch's last robot run failed, its lines one per line; null after a run that did not. */
  lastFailure: string | null;
  runOne: (label: string, partyId: string, mode: RunMode) => Promise<void>;
  runList: (label: string, partyIds: string[], mode: RunMode) => Promise<void>;
}

const failureKey = (batch: string | null) => answerKey("filing-run-failure", batch);

/** The failure a run's end lines tell, or null when they tell none. */
function failureOfLines(lines: readonly LogLine[]): string | null {
  return lines.some((l) => l.variant === "error") ? lines.map((l) => l.text.trim()).join("\n") : null;
}

export function useRobotRuns(host: RunHost): RobotRuns {
  const { setFilingActive, setPreviewPartyId } = useBatch();
  const store = useAnswerStore();
  const latest = useLatest(host);
  const [lastFailure] = useKeyedState<string | null>(failureKey(host.batch), null);

  const run = useCallback(
    async (start: string, call: () => Promise<LogLine[]>, failureTag: string) => {
      const h = latest.current;
      const key = failureKey(h.batch);
      const release = store.hold(key);
      setFilingActive(true);
      h.clearStage();
      h.onLog(start, "default");
      store.write<string | null>(key, null);
      try {
        const lines = await call();
        for (const line of lines) latest.current.onLog(line.text, line.variant);
        store.write<string | null>(key, failureOfLines(lines));
      } catch (e) {
        const line = `[${failureTag}] ${failureText(e)}`;
        latest.current.onLog(line, "error");
        store.write<string | null>(key, line);
      } finally {
        setFilingActive(false);
        setPreviewPartyId(null);
        latest.current.clearStage();
        latest.current.onDone();
        release();
      }
    },
    [setFilingActive, setPreviewPartyId, latest, store],
  );

  const runOne = useCallback(
    (label: string, partyId: string, mode: RunMode) => {
      const batch = latest.current.batch;
      return run(
        singleStartLine(label, mode),
        async () => [singleEndLine(fileRunResultOf(await courtRpaFile(partyId, batch, mode.submit, !mode.visible)))],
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
        async () =>
          listEndLines(fileBatchResultOf(await courtRpaFileBatch(partyIds, batch, mode.submit, !mode.visible))),
        "RPA 批量立案",
      );
    },
    [run, latest],
  );

  return { lastFailure, runOne, runList };
}
