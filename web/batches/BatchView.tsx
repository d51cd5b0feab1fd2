import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  answerKey,
  caseMatcher,
  count,
  text,
  useBatch,
  useConsoleActions,
  useFreshLoad,
  usePipelineProgress,
  useTabs,
  type CaseRow,
  type RunRecord,
  type TabEntry,
} from "../app";
import { batchProgressStats } from "../app/api";
import { BackfillDialog } from "../corrections";
import { FilingPanel } from "../filing";
import { SharedFilesDialog } from "../organise";
import { BatchRunControls, type BatchRunControlsProps } from "../pipeline";
import { errorGroupLabel, errorGroupsOf, progressMatrix, runRecordTitle, sampleFolders } from "./batchViewRules";
import { progressStatsOf } from "./progressStats";
import type { ProgressStats } from "./types";

interface Props {
  entry: TabEntry;
  /** Opens the filing settings dialog (asked for by the filing panel). */
  onOpenFilingSettings: () => void;
}

/** A batch tab: the pipeline's run controls, the batch's progress per step
 *  and the last run with its failures. */
export function BatchView({ entry, onOpenFilingSettings }: Props) {
  const batch = entry.batchName ?? "";
  const b = useBatch();
  const { refresh, runRecord, loadingBatch } = b;
  // During a run the matrix follows the dashboard, which follows the run's events.
  const during = useChangesDuringRun(b.batchRunning, b.dashboard);
  const stats = useProgressStats(batch, useRecordChanges(batch, b.runRecordLoaded ? runRecord : WAITING), during);
  const [sharing, setSharing] = useState(false);
  const { appendMessage } = useConsoleActions();
  const cases = b.dashboard?.cases;
  // Ticking every case joins 10,000 folders: each is looked up in an index of
  // the rows, not by testing every row, and the index is built once per dashboard.
  const join = useMemo(() => lazily(() => caseMatcher(cases ?? [])), [cases]);
  const selectedPartyIds = useMemo(() => {
    if (b.checkedFolders.size === 0) return [];
    const match = join();
    return [...b.checkedFolders].map((f) => text(match(f)?.party_id)).filter((id) => id !== "");
  }, [b.checkedFolders, join]);
  const allPartyIds = useMemo(() => (cases ?? []).map((row) => text(row.party_id)).filter((id) => id !== ""), [cases]);
  const [backfillOpen, setBackfillOpen] = useState(false);
  const backfilled = useMemo(() => (backfillOpen ? backfillCases(cases) : []), [backfillOpen, cases]);

  // Selecting a batch loads its dashboard already: a tab that comes to the
  // front with the batch it has just selected waits for that load instead of
  // asking for a second one behind it.
  const loading = useRef(loadingBatch);
  useLayoutEffect(() => {
    loading.current = loadingBatch;
  });
  useEffect(() => {
    if (batch && loading.current !== batch) void refresh();
  }, [batch, refresh]);

  return (
    <div className="batch-overview" data-testid="batch-view">
      <RunControls
        batchRunning={b.batchRunning}
        batchPaused={b.batchPaused}
        runRecord={runRecord}
        selectedCount={b.checkedFolders.size}
        onRunAll={() => void b.handleRunAll()}
        onPause={() => void b.handlePausePipeline()}
        onResume={() => void b.handleResumePipeline()}
        onStop={() => void b.handleStopPipeline()}
        onRunSelected={() => void b.handleRunSelected()}
        onResumeRun={() => void b.handleResumeRun()}
        onRunFailed={() => void b.handleRunFailedCases()}
        onBackfill={batch ? () => setBackfillOpen(true) : undefined}
        onAddSharedFiles={batch ? () => setSharing(true) : undefined}
      />
      {backfillOpen && batch && (
        <BackfillDialog
          visible
          batch={batch}
          cases={backfilled}
          onClose={() => setBackfillOpen(false)}
          onDone={() => void refresh()}
        />
      )}
      {sharing && batch && (
        <SharedFilesDialog visible batch={batch} onClose={() => setSharing(false)} onDone={() => void refresh()} />
      )}
      {stats && <ProgressMatrix stats={stats} />}
      <FilingPanel
        batch={batch || null}
        partyId={null}
        busy={b.running !== null || b.batchRunning}
        selectedPartyIds={selectedPartyIds}
        allPartyIds={allPartyIds}
        onOpenSettings={onOpenFilingSettings}
        onLog={(content, variant) => appendMessage("system", content, variant ?? "default")}
        onDone={() => void refresh()}
      />
      {runRecord && <LastRun batch={batch} record={runRecord} />}
    </div>
  );
}

/** The run controls with the pipeline's progress, which only they follow:
 *  a progress line draws them, not the batch view around them. */
function RunControls(props: Omit<BatchRunControlsProps, "progress">) {
  return <BatchRunControls {...props} progress={usePipelineProgress()} />;
}
/** `make`'s value, made on the first call only. */
function lazily<T>(make: () => T): () => T {
  let made: { value: T } | null = null;
  return () => (made ??= { value: make() }).value;
}

/** The dashboard's case rows as the backfill dialog lists them. */
function backfillCases(rows: CaseRow[] | undefined): { name: string; party_id: string }[] {
  return (rows ?? []).map((r) => ({ name: text(r.name), party_id: text(r.party_id) })).filter((c) => c.party_id);
}

/** How often `dashboard` has changed while a run was under way. Neither a
 *  run's start nor its end counts: the run record that a run's end replaces
 *  asks for the statistics once, and a run's start changes nothing on disk. */
function useChangesDuringRun(running: boolean, dashboard: unknown): number {
  const [seen, setSeen] = useState({ dashboard, changes: 0 });
  if (seen.dashboard !== dashboard) setSeen({ dashboard, changes: seen.changes + (running ? 1 : 0) });
  return seen.changes;
}

/** A selected batch whose run record has not been read yet. */
const WAITING = Symbol("the run record is being read");

/** How often the run record of `batch` has been replaced since it was first
 *  read for this selection: the first read of a batch just selected is no
 *  change, a run's end that replaces it is. */
function useRecordChanges(batch: string, record: RunRecord | null | typeof WAITING): number {
  const [seen, setSeen] = useState({ batch, record, changes: 0 });
  if (seen.batch !== batch) setSeen({ batch, record, changes: 0 });
  else if (seen.record !== record) {
    const replaced = seen.record !== WAITING && record !== WAITING;
    setSeen({ batch, record, changes: seen.changes + (replaced ? 1 : 0) });
  }
  return seen.batch === batch ? seen.changes : 0;
}

/** The batch's statistics, asked again whenever the batch, its run record
 *  (`recordChanges`) or `during` (the dashboard's changes while a run is
 *  under way) changes, and kept with the batch: an answer for another
 *  batch, or to an earlier ask, is never shown. A batch just selected is
 *  asked at once, beside its run record, and not again when that record
 *  arrives: the back end then finds the batch's folder once for both. */
function useProgressStats(batch: string, recordChanges: number, during: number): ProgressStats | null {
  const again = useMemo(() => [recordChanges, during], [recordChanges, during]);
  const { value } = useFreshLoad<ProgressStats | null>(
    batch ? answerKey("progress-stats", batch) : null,
    () => batchProgressStats(batch).then(progressStatsOf, () => null),
    again,
  );
  return value ?? null;
}

function ProgressMatrix({ stats }: { stats: ProgressStats }) {
  return (
    <section className="batch-progress" data-testid="progress-matrix">
      <div className="batch-progress-title">{`资产进度\u3000${count(stats.case_count)} 个案件`}</div>
      <div className="batch-progress-grid">
        {progressMatrix(stats).map((cell) => (
          <div key={cell.key} className="batch-progress-cell" data-step={cell.key}>
            <div className="batch-progress-label">{cell.label}</div>
            <div className="batch-progress-ratio">{cell.ratio}</div>
            <div className="batch-progress-bar">
              <div className="progress-fill" style={{ width: `${Math.min(cell.percent, 100)}%` }} />
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}

function LastRun({ batch, record }: { batch: string; record: RunRecord }) {
  const { openCase } = useTabs();
  const groups = errorGroupsOf(record);
  return (
    <section className="run-record" data-testid="run-record">
      <div className="run-record-title">{runRecordTitle(record)}</div>
      {groups.length > 0 && (
        <div className="run-record-errors">
          {groups.map((group, i) => {
            const folders = sampleFolders(group);
            return (
              <button
                key={i}
                type="button"
                className="run-record-error"
                title={folders.length > 0 ? folders.join("\n") : undefined}
                onClick={() => folders.length > 0 && openCase(batch, folders[0])}
              >
                {errorGroupLabel(group)}
              </button>
            );
          })}
        </div>
      )}
    </section>
  );
}
