// The lock a whole-batch run puts on the controls that write into the
// batch's cases: the run rewrites the same files, so what such a control
// wrote meanwhile would be overwritten, or would overwrite the run's work.
// Every such control asks here, so they lock and unlock together.

/** Why a control that writes into a batch's cases is disabled while a
 *  whole-batch run is going. */
export const BATCH_RUN_LOCK_TIP = "批处理运行中禁用防写冲突";

export interface RunLock {
  /** A whole-batch run is going: the control is disabled. */
  readonly locked: boolean;
  /** The control's title: the lock's reason while locked, else `own`. */
  title(own?: string): string | undefined;
}

export function runLock(batchRunning: boolean): RunLock {
  return { locked: batchRunning, title: (own) => (batchRunning ? BATCH_RUN_LOCK_TIP : own) };
}
