import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { accountStatus, pausePipeline, resumePipeline, runPipeline, stopPipeline } from "../api";
import { isRecord, isStopped, STOPPED, text } from "../values";
import { failureText } from "../failureText";
import { readAtomLogLine } from "./atomLogLine";
import { createDrawGate } from "./drawGate";
import { LiveValue } from "./liveValue";
import {
  batchRunRefusal,
  extractHint,
  failedFolders,
  pipelineArgs,
  runStartLine,
  stepAnswerFailure,
  type RunOptions,
} from "./runRules";
import type { CaseStep } from "./caseStep";
import { runStepCommand } from "./stepCommands";
import type { RunRecord } from "./types";

/** What the run operations read of the provider at the moment they run. */
export interface RunSelection {
  currentBatch: string | null;
  output: string;
  runRecord: RunRecord | null;
  checkedFolders: ReadonlySet<string>;
}

/** The provider's parts the run operations use; all of them keep their identity. */
export interface RunDeps {
  selection: () => RunSelection;
  say: (content: string, variant: string) => void;
  refresh: () => Promise<unknown>;
  /** A reload of only what changed since the dashboard shown. */
  refreshChanges: () => Promise<unknown>;
  /** Reads the run record of a batch now; the function it answers shows it,
   *  once it has come, as `refreshRunRecord` would. */
  readRunRecord: (batch: string) => () => void;
  refreshAfterEvent: () => void;
  /** A whole-batch run starts: its events' first reload waits as one after a reload would. */
  runStarts: () => void;
  onSessionDead: () => void;
}

export interface RunOperations {
  running: string | null;
  batchRunning: boolean;
  batchPaused: boolean;
  setBatchPaused: (paused: boolean) => void;
  /** The last progress object of the running pipeline (usePipelineProgress). */
  pipelineProgressLive: LiveValue<unknown>;
  setPipelineProgress: (progress: unknown) => void;
  /** Steps ended per case identifier (useStepRunCount). */
  stepRunSeqLive: LiveValue<Readonly<Record<string, number>>>;
  handleRun: (step: CaseStep, folder: string | null | undefined, partyId?: string | null) => Promise<void>;
  handleRunAll: (limit?: number | null) => Promise<void>;
  handleRunCurrent: (folder: string | null | undefined) => Promise<void>;
  handleRunSelected: () => Promise<void>;
  handleRunFailedCases: () => Promise<void>;
  handleResumeRun: () => Promise<void>;
  handlePausePipeline: () => Promise<void>;
  handleResumePipeline: () => Promise<void>;
  handleStopPipeline: () => Promise<void>;
  handleAtomLogLine: (line: string) => void;
}

/** Single-case steps, whole-batch runs with pause, continue and stop, and the
 *  reading of the runs' output lines. */
export function useRunOperations(deps: RunDeps): RunOperations {
  const { selection, say, refresh, refreshChanges, readRunRecord, refreshAfterEvent, runStarts } = deps;
  const sessionDead = useRef(deps.onSessionDead);
  useLayoutEffect(() => {
    sessionDead.current = deps.onSessionDead;
  }, [deps.onSessionDead]);

  const [running, setRunningState] = useState<string | null>(null);
  const [batchRunning, setBatchRunningState] = useState(false);
  const [batchPaused, setBatchPausedState] = useState(false);
  // These two change many times a second during a run: they are no state of
  // the provider, whose every change draws the whole page below it.
  const [pipelineProgressLive] = useState(() => new LiveValue<unknown>(null));
  const setPipelineProgress = useCallback((value: unknown) => pipelineProgressLive.set(value), [pipelineProgressLive]);
  const progress = useProgressGate(setPipelineProgress);
  const { stepRunSeqLive, stepEnded, caseDone } = useStepRunSeq();

  // The guards read these as they stand when a call comes, not as last drawn:
  // two clicks in one event must not start two runs. `starting` covers the
  // login check before a run, `runOutput` is the output folder of the run
  // under way, the one its pipeline watches for the pause flag.
  const flags = useRef({ running: null as string | null, batchRunning: false, starting: false, paused: false });
  const runOutput = useRef("");

  const setRunning = useCallback((step: string | null) => {
    flags.current.running = step;
    setRunningState(step);
  }, []);
  const setBatchRunning = useCallback((on: boolean) => {
    flags.current.batchRunning = on;
    setBatchRunningState(on);
  }, []);
  const setBatchPaused = useCallback((paused: boolean) => {
    flags.current.paused = paused;
    setBatchPausedState(paused);
  }, []);

  // A dead login stops the run before it starts; an account check that cannot
  // be made lets it go ahead.
  const ensureSessionBeforeRun = useCallback(async (): Promise<boolean> => {
    let status: unknown;
    try {
      status = await accountStatus();
    } catch {
      return true;
    }
    if (isRecord(status) && status.ok === true && status.logged_in === true) return true;
    sessionDead.current();
    return false;
  }, []);

  const handleRun = useCallback(
    async (step: CaseStep, folder: string | null | undefined, partyId?: string | null) => {
      if (!folder || (step !== "extract" && !partyId)) return;
      if (!(await ensureSessionBeforeRun())) return;
      setRunning(step);
      let caseId = partyId || null;
      try {
        const answer = await runStepCommand(step, folder, partyId ?? "", selection().currentBatch);
        if (!caseId && isRecord(answer)) caseId = text(answer.party_id) || null;
        const failure = stepAnswerFailure(step, answer);
        if (failure !== null) say("[错误] " + failure, "error");
        const hint = failure === null && step === "extract" ? extractHint(answer) : null;
        if (hint) say(hint, "default");
        await refresh();
      } catch (error) {
        say("[错误] " + failureText(error), "error");
      } finally {
        setRunning(null);
        stepEnded(caseId);
      }
    },
    [ensureSessionBeforeRun, selection, say, refresh, setRunning, stepEnded],
  );

  const runBatch = useCallback(
    async (label: string, options: RunOptions) => {
      const f = flags.current;
      const { currentBatch, output } = selection();
      const refusal = batchRunRefusal(
        { batchRunning: f.batchRunning || f.starting, running: f.running, currentBatch },
        options,
      );
      if (refusal === "noBatch") say("请先选择一个批次再运行", "error");
      if (refusal !== null || currentBatch === null) return;
      f.starting = true;
      const allowed = await ensureSessionBeforeRun();
      f.starting = false;
      if (!allowed) return;

      runOutput.current = output;
      setBatchRunning(true);
      setBatchPaused(false);
      progress.clear();
      say(runStartLine(label, currentBatch, options), "default");
      runStarts();
      try {
        const a = pipelineArgs(currentBatch, options);
        await runPipeline(a.batch, a.start, a.limit, a.onlyFolder, null, a.foldersJson, a.resume);
        say(label + "完成", "success");
      } catch (error) {
        if (isStopped(error)) say(label + STOPPED, "default");
        else say("[批量错误] " + failureText(error), "error");
      }
      setBatchRunning(false);
      setBatchPaused(false);
      progress.clear();
      // The run has written its record: it is read beside the closing
      // reload, and shown after it.
      const showRecord = readRunRecord(currentBatch);
      await refreshChanges();
      showRecord();
    },
    [
      selection,
      say,
      ensureSessionBeforeRun,
      setBatchRunning,
      setBatchPaused,
      progress,
      runStarts,
      refreshChanges,
      readRunRecord,
    ],
  );

  const handleRunAll = useCallback((limit?: number | null) => runBatch("批量处理", { limit }), [runBatch]);

  const handleRunCurrent = useCallback(
    async (folder: string | null | undefined) => {
      if (folder) await runBatch("处理当前案件", { onlyFolder: folder });
    },
    [runBatch],
  );

  const handleRunSelected = useCallback(
    () => runBatch("跑选中案件", { folders: [...selection().checkedFolders] }),
    [runBatch, selection],
  );

  const handleRunFailedCases = useCallback(async () => {
    const record = selection().runRecord;
    if (record) await runBatch("重跑失败案件", { folders: failedFolders(record) });
  }, [runBatch, selection]);

  const handleResumeRun = useCallback(() => runBatch("断点续跑", { resume: true }), [runBatch]);

  const handlePausePipeline = useCallback(async () => {
    if (!flags.current.batchRunning || flags.current.paused) return;
    try {
      await pausePipeline(runOutput.current);
      if (flags.current.batchRunning) setBatchPaused(true);
    } catch (error) {
      say("[暂停失败] " + failureText(error), "error");
    }
  }, [say, setBatchPaused]);

  const handleResumePipeline = useCallback(async () => {
    if (!flags.current.batchRunning || !flags.current.paused) return;
    try {
      await resumePipeline(runOutput.current);
      setBatchPaused(false);
    } catch (error) {
      say("[继续失败] " + failureText(error), "error");
    }
  }, [say, setBatchPaused]);

  const handleStopPipeline = useCallback(async () => {
    if (!flags.current.batchRunning) return;
    try {
      await stopPipeline();
    } catch (error) {
      say("[停止失败] " + failureText(error), "error");
    }
  }, [say]);

  const handleAtomLogLine = useCallback(
    (line: string) => {
      const action = readAtomLogLine(line);
      switch (action.kind) {
        case "caseProgress":
          refreshAfterEvent();
          return;
        case "progress":
          progress.show(action.progress);
          return;
        case "caseDone":
          say(line, "log");
          caseDone(action.partyId);
          refreshAfterEvent();
          return;
        case "paused":
          say("已暂停", "default");
          setBatchPaused(true);
          return;
        case "resumed":
          say("继续运行", "default");
          setBatchPaused(false);
          return;
        case "failureSummary":
          say(action.text, "error");
          return;
        case "log":
          say(line, "log");
      }
    },
    [refreshAfterEvent, say, caseDone, setBatchPaused, progress],
  );

  return useMemo(
    () => ({
      running,
      batchRunning,
      batchPaused,
      setBatchPaused,
      pipelineProgressLive,
      setPipelineProgress,
      stepRunSeqLive,
      handleRun,
      handleRunAll,
      handleRunCurrent,
      handleRunSelected,
      handleRunFailedCases,
      handleResumeRun,
      handlePausePipeline,
      handleResumePipeline,
      handleStopPipeline,
      handleAtomLogLine,
    }),
    [
      running,
      batchRunning,
      batchPaused,
      setBatchPaused,
      pipelineProgressLive,
      setPipelineProgress,
      stepRunSeqLive,
      handleRun,
      handleRunAll,
      handleRunCurrent,
      handleRunSelected,
      handleRunFailedCases,
      handleResumeRun,
      handlePausePipeline,
      handleResumePipeline,
      handleStopPipeline,
      handleAtomLogLine,
    ],
  );
}

/** Shows progress lines as they come, but a stream of them a few times a
 *  second, the newest one each time. */
function useProgressGate(setProgress: (value: unknown) => void) {
  const [gate] = useState(() => {
    let next: unknown = null;
    const draws = createDrawGate(() => setProgress(next));
    return {
      show(value: unknown) {
        next = value;
        draws.request();
      },
      clear() {
        draws.cancel();
        setProgress(null);
      },
    };
  });
  return gate;
}

/** Counts the steps run per case. The ends of a run's cases come as a stream
 *  and are drawn a few times a second in one copy of the counts, so a large
 *  batch's run does not copy them once per case; a single step's end is
 *  drawn at once. */
function useStepRunSeq() {
  const [stepRunSeqLive] = useState(() => new LiveValue<Readonly<Record<string, number>>>({}));
  const [counts] = useState(() => {
    let waiting = new Map<string, number>();
    const draws = createDrawGate(() => {
      const ended = waiting;
      waiting = new Map();
      const next = { ...stepRunSeqLive.get() };
      for (const [partyId, n] of ended) next[partyId] = (next[partyId] ?? 0) + n;
      stepRunSeqLive.set(next);
    });
    const add = (partyId: string) => waiting.set(partyId, (waiting.get(partyId) ?? 0) + 1);
    return {
      stepEnded(partyId: string | null) {
        if (!partyId) return;
        add(partyId);
        draws.now();
      },
      caseDone(partyId: string | null) {
        if (!partyId) return;
        add(partyId);
        draws.request();
      },
      cancel: draws.cancel,
    };
  });
  useEffect(() => counts.cancel, [counts]);
  return { stepRunSeqLive, ...counts };
}
