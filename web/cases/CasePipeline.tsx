import { Fragment } from "react";
import { stepClickable, stepStates, type CaseFacts, type CaseStep, type StepState } from "./caseSteps";

export interface CasePipelineProps extends CaseFacts {
  running: string | null;
  batchRunning: boolean;
  onRun: (step: CaseStep) => void;
  onRunCurrent: () => void;
}

/** The six steps of one case in their order, each marked when done, and the
 *  whole pipeline for this case. Nothing can start while anything runs. */
export function CasePipeline(props: CasePipelineProps) {
  const { folder, partyId, running, batchRunning } = props;
  const busy = running !== null || batchRunning;
  return (
    <div className="pipeline case-pipeline" data-testid="case-pipeline">
      <div className="pipeline-row">
        {stepStates(props).map((step) => (
          <Fragment key={step.key}>
            <StepButton step={step} running={running} batchRunning={batchRunning} onRun={props.onRun} />
            <span className="arrow">→</span>
          </Fragment>
        ))}
        <button
          type="button"
          className="btn btn-primary"
          title="跑当前案件的全部步骤"
          disabled={busy || !folder}
          onClick={props.onRunCurrent}
        >
          跑当前案件
        </button>
      </div>
      <div className="pipeline-meta">
        {folder && (
          <>
            文件夹：<code>{folder}</code>
          </>
        )}
        {partyId && (
          <>
            {"\u3000案件识别码："}
            <code>{partyId}</code>
          </>
        )}
      </div>
    </div>
  );
}

interface StepButtonProps {
  step: StepState;
  running: string | null;
  batchRunning: boolean;
  onRun: (step: CaseStep) => void;
}

export function StepButton({ step, running, batchRunning, onRun }: StepButtonProps) {
  return (
    <button
      type="button"
      className={"btn case-step" + (running === step.key ? " running" : "")}
      data-step={step.key}
      disabled={!stepClickable(step, running, batchRunning)}
      onClick={() => onRun(step.key)}
    >
      {step.label}
      {step.done && <span className="badge badge-ok">✓</span>}
    </button>
  );
}
