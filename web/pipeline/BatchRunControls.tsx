import { BATCH_RUN_LOCK_TIP, type RunRecord } from "../app";
import { progressLine, recordCounts } from "./runControlsRules";

export interface BatchRunControlsProps {
  batchRunning: boolean;
  batchPaused: boolean;
  progress: unknown;
  runRecord: RunRecord | null;
  selectedCount?: number;
  onRunAll: () => void;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
  onRunSelected?: () => void;
  onResumeRun?: () => void;
  onRunFailed?: () => void;
  /** Opens the backfill dialog; its button is shown only with it. */
  onBackfill?: () => void;
  /** Opens the shared-files dialog; its button is shown only with it. */
  onAddSharedFiles?: () => void;
}

/** Start, pause, continue and stop of the batch's pipeline run, the runs the
 *  last record offers, and the run's progress. */
export function BatchRunControls(props: BatchRunControlsProps) {
  const { batchRunning, batchPaused, progress, runRecord, selectedCount = 0 } = props;
  const { remaining, failed } = recordCounts(runRecord);
  const offers = !batchRunning && (remaining > 0 || selectedCount > 0);

  return (
    <div className="pipeline" data-testid="run-controls">
      <div className="pipeline-row">
        <button
          type="button"
          className="btn btn-primary"
          title="按顺序批量跑当前批次全部案件"
          disabled={batchRunning}
          onClick={() => props.onRunAll()}
        >
          一键跑全部
          {batchRunning && <span className="badge badge-running">运行中</span>}
        </button>
        {props.onBackfill && (
          <button
            type="button"
            className="btn"
            title={`把用印后的扫描件批量放回对应案件（自动匹配+人工确认；替换留档，联动证据目录与预检）；${BATCH_RUN_LOCK_TIP}`}
            disabled={batchRunning}
            onClick={props.onBackfill}
          >
            回填盖章扫描件…
          </button>
        )}
        {props.onAddSharedFiles && (
          <button
            type="button"
            className="btn"
            title="把外部文件（合同模板/公告等）批量复制到案件材料：默认勾选案件，可切换为当前筛选结果或全部案件；复制前逐案件预览，重名不覆盖"
            disabled={batchRunning}
            onClick={props.onAddSharedFiles}
          >
            添加共享文件…
          </button>
        )}
      </div>
      {batchRunning && (
        <div className="pipeline-controls">
          {batchPaused ? (
            <button type="button" className="btn" onClick={props.onResume}>
              继续
            </button>
          ) : (
            <button type="button" className="btn" onClick={props.onPause}>
              暂停
            </button>
          )}
          <button type="button" className="btn btn-danger" onClick={props.onStop}>
            停止
          </button>
        </div>
      )}
      {offers && (
        <div className="pipeline-controls">
          {remaining > 0 && props.onResumeRun && (
            <button
              type="button"
              className="btn"
              title="按上次运行记录续跑未完成与失败案件"
              onClick={props.onResumeRun}
            >
              {`一键继续（余 ${remaining}）`}
            </button>
          )}
          {failed > 0 && props.onRunFailed && (
            <button type="button" className="btn" title="只重跑上次失败的案件" onClick={props.onRunFailed}>
              {`只跑失败（${failed}）`}
            </button>
          )}
          {selectedCount > 0 && props.onRunSelected && (
            <button type="button" className="btn" title="只跑左侧勾选的案件" onClick={props.onRunSelected}>
              {`跑选中（${selectedCount}）`}
            </button>
          )}
        </div>
      )}
      {progress !== null && progress !== undefined && (
        <div
          className={"pipeline-progress" + (batchPaused ? " paused" : "")}
          title={progressLine(progress, batchPaused)}
        >
          {progressLine(progress, batchPaused)}
        </div>
      )}
    </div>
  );
}
