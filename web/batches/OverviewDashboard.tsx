import { useCallback, useMemo, useState } from "react";
import { answerKey, loadBatches, useBatch, useFreshLoad, useTabs, type BatchRecord } from "../app";
import { batchProgressStats } from "../app/api";
import { BatchManagerDialog } from "./BatchManagerDialog";
import { progressStatsOf } from "./progressStats";
import { ExportDialog } from "./ExportDialog";
import { cardCountLine, cardLastRunLine, isBroken, overviewSummary, stepChips } from "./overviewRules";
import type { ProgressStats } from "./types";

/** The overview tab: every batch as a card with its progress, and the totals. */
export function OverviewDashboard() {
  const { batches, setBatches, currentBatch } = useBatch();
  const { openBatch, closeAllForBatch } = useTabs();
  const stats = useProgressOfAll(batches);
  const [exportBatch, setExportBatch] = useState<string | null>(null);
  const [managing, setManaging] = useState(false);

  // Rejects with the module's reason when it refuses, as a failed call does.
  const reload = useCallback(async () => {
    const list = await loadBatches();
    if (list) setBatches(list);
  }, [setBatches]);

  return (
    <div className="global-overview" data-testid="overview">
      <header className="overview-header">
        <div>
          <h1 className="overview-title">我的案卷</h1>
          <div className="overview-summary">{overviewSummary(batches, stats)}</div>
        </div>
        <button type="button" className="btn btn-xs overview-manage" onClick={() => setManaging(true)}>
          管理批次
        </button>
      </header>
      {batches.length === 0 ? (
        <div className="empty">暂无批次。请在左侧「自动接入」或「+」新建批次，接入资产包后在此总览全部资产。</div>
      ) : (
        <div className="overview-grid">
          {batches.map((record) => (
            <BatchCard key={record.name} record={record} stats={stats.get(record.name)} onExport={setExportBatch} />
          ))}
        </div>
      )}
      <ExportDialog visible={exportBatch !== null} batch={exportBatch} onClose={() => setExportBatch(null)} />
      <BatchManagerDialog
        visible={managing}
        batches={batches}
        current={currentBatch}
        onClose={() => setManaging(false)}
        onChanged={reload}
        onSelect={(name) => name !== null && openBatch(name)}
        onDeleted={closeAllForBatch}
      />
    </div>
  );
}

/** The progress of every sound batch, asked all at once whenever the list is
 *  replaced, kept with that list: answers for a list replaced since are never shown. */
function useProgressOfAll(batches: BatchRecord[]): Map<string, ProgressStats> {
  const sound = useMemo(() => batches.filter((b) => !isBroken(b)), [batches]);
  const key = answerKey("progress-of-all", ...sound.map((b) => b.name));
  const { value } = useFreshLoad(
    key,
    () =>
      Promise.allSettled(sound.map((b) => batchProgressStats(b.name))).then((results) => {
        const next = new Map<string, ProgressStats>();
        results.forEach((r, i) => {
          const read = r.status === "fulfilled" ? progressStatsOf(r.value) : null;
          if (read) next.set(sound[i].name, read);
        });
        return next;
      }),
    batches,
  );
  return value ?? NO_STATS;
}

const NO_STATS = new Map<string, ProgressStats>();

interface CardProps {
  record: BatchRecord;
  stats: ProgressStats | undefined;
  onExport: (batch: string) => void;
}

function BatchCard({ record, stats, onExport }: CardProps) {
  const { openBatch } = useTabs();
  const broken = isBroken(record);
  const lastRun = stats ? cardLastRunLine(stats) : null;
  return (
    <div className={"overview-card" + (broken ? " overview-card-error" : "")} data-testid="overview-card">
      <div className="overview-card-head">
        <span className="overview-card-name" title={record.name}>
          {record.name}
        </span>
        {record.profile && <span className="overview-card-profile">{record.profile}</span>}
      </div>
      {broken ? (
        <div className="overview-card-broken">损坏：{String(record.error)}</div>
      ) : (
        <>
          <div className="overview-card-count">{cardCountLine(record, stats)}</div>
          {stats && (
            <div className="overview-steps">
              {stepChips(stats).map((chip) => (
                <span
                  key={chip.key}
                  className={"overview-step" + (chip.state ? " " + chip.state : "")}
                  title={chip.title}
                >
                  {chip.label}
                </span>
              ))}
            </div>
          )}
          {lastRun && <div className="overview-card-run">{lastRun}</div>}
        </>
      )}
      <div className="overview-card-actions">
        <button
          type="button"
          className="btn btn-primary btn-xs"
          disabled={broken}
          onClick={() => openBatch(record.name)}
        >
          打开
        </button>
        <button type="button" className="btn btn-xs" disabled={broken} onClick={() => onExport(record.name)}>
          导出
        </button>
      </div>
    </div>
  );
}
