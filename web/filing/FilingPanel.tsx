import { useEffect, useRef, useState } from "react";
import { answerKey, useBatch, useKeyedLoad, type FilingRequest } from "../app";
import { courtRpaGetConfig } from "../app/api";
import { IconCloudUpload, IconSettings } from "./icons";
import { directSubmitQuestion, handOverLabel, handOverRefusedLine, type LogVariant } from "./panelTexts";
import { PreviewConfirmDialog } from "./PreviewConfirmDialog";
import { rpaSettingsOf } from "./robotResults";
import { accountLoadRefusal } from "./settingsRules";
import { usePreviewConfirmation } from "./usePreviewConfirmation";
import { useRobotLines } from "./useRobotLines";
import { useRobotRuns } from "./useRobotRuns";
import { useCloudUpload } from "./useCloudUpload";
import { useLatest } from "./useLatest";
import { uploadResultLine, type UploadResult } from "./uploadResults";

export interface FilingPanelProps {
  batch: string | null;
  /** The current case of the two single-case buttons; the batch tab has none. */
  partyId: string | null;
  /** A step run or a whole-batch pipeline run is going. */
  busy: boolean;
  selectedPartyIds: string[];
  allPartyIds: string[];
  /** Opens the filing settings dialog, which the main layout holds. */
  onOpenSettings: () => void;
  onLog: (text: string, variant?: LogVariant) => void;
  onDone: () => void;
}

/** The visible-run switch's start for the batch: on unless its court-site
 *  settings say headless; null until they have been read. A failed read
 *  leaves the last one's answer, and a read the module refused is logged. */
function useVisibleRunDefault(batch: string | null, onLog: FilingPanelProps["onLog"]): boolean | null {
  const log = useLatest(onLog);
  const { value } = useKeyedLoad(answerKey("filing-visible-default", batch), () =>
    courtRpaGetConfig(batch || undefined).then((answer) => {
      const refused = accountLoadRefusal(answer);
      if (refused !== null) log.current(`读取网立账号设置失败：${refused}`, "error");
      const settings = rpaSettingsOf(answer);
      if (!settings) throw new Error(refused ?? "");
      return !settings.headless;
    }),
  );
  return value ?? null;
}

/** The switch as the user set it for this batch, else the batch's default. */
function useVisibleRun(batch: string | null, onLog: FilingPanelProps["onLog"]) {
  const fromSettings = useVisibleRunDefault(batch, onLog);
  const [chosen, setChosen] = useState<{ batch: string | null; on: boolean } | null>(null);
  const visible = chosen !== null && chosen.batch === batch ? chosen.on : (fromSettings ?? true);
  return [visible, (on: boolean) => setChosen({ batch, on })] as const;
}

/** The batch tab's strip for filing its cases: uploads to the cloud filing
 *  channel and runs of the court-site robot. */
export function FilingPanel(props: FilingPanelProps) {
  const { batch, partyId, busy, selectedPartyIds, allPartyIds } = props;
  const { filingActive, filingRequest, setFilingRequest } = useBatch();
  const [directSubmit, setDirectSubmit] = useState(false);
  const [visibleRun, setVisibleRun] = useVisibleRun(batch, props.onLog);
  const [stage, setStage] = useState("");
  const log = (text: string, variant: LogVariant) => props.onLog(text, variant);
  const preview = usePreviewConfirmation(log);
  const runs = useRobotRuns({ batch, onLog: log, onDone: props.onDone, clearStage: () => setStage("") });
  useRobotLines({ onStage: setStage, onPreview: preview.open });
  const cloud = useCloudUpload(batch, log);

  const blocked = busy || cloud.uploading || filingActive;
  const mode = { submit: directSubmit, visible: visibleRun };
  const askFirst = (n: number) => !directSubmit || window.confirm(directSubmitQuestion(n));

  useHandOver(filingRequest, batch, (request) => {
    setFilingRequest(null);
    if (filingActive || busy) {
      props.onLog(handOverRefusedLine(request.partyId), "error");
      return;
    }
    const override = request.submitOverride === true;
    void runs.runOne(handOverLabel(request.partyId, override), request.partyId, {
      submit: override || directSubmit,
      visible: visibleRun,
    });
  });

  const runCurrent = () => {
    if (!partyId || !askFirst(1)) return;
    void runs.runOne(`当前案 ${partyId}`, partyId, mode);
  };
  const runList = (label: string, ids: string[]) => {
    if (ids.length === 0 || !askFirst(ids.length)) return;
    void runs.runList(label, ids, mode);
  };

  return (
    <section className="pipeline filing-panel" data-testid="filing-panel">
      <div className="pipeline-row">
        <button
          type="button"
          className="filing-icon-btn"
          title="上传当前案件材料到云服务"
          aria-label="上传当前案件材料到云服务"
          disabled={blocked || !batch || !partyId}
          onClick={() => batch && partyId && void cloud.uploadCase(batch, partyId)}
        >
          <IconCloudUpload double={false} />
        </button>
        <button
          type="button"
          className="filing-icon-btn"
          title="批量上传本批次材料到云服务"
          aria-label="批量上传本批次材料到云服务"
          disabled={blocked || !batch}
          onClick={() => batch && void cloud.uploadBatch(batch)}
        >
          <IconCloudUpload double />
        </button>
        <span className="filing-divider" aria-hidden />
        <button
          type="button"
          className="btn"
          title="本地 RPA 立当前案（需先过网立预检）"
          disabled={blocked || !partyId}
          onClick={runCurrent}
        >
          立当前案
        </button>
        <button
          type="button"
          className="btn"
          title="本地 RPA 立左侧勾选案件（需先过网立预检）"
          disabled={blocked || selectedPartyIds.length === 0}
          onClick={() => runList("立选中", selectedPartyIds)}
        >
          {`立选中（${selectedPartyIds.length}）`}
        </button>
        <button
          type="button"
          className="btn"
          title="本地 RPA 立本批次全部案件（需先过网立预检）"
          disabled={blocked || allPartyIds.length === 0}
          onClick={() => runList("立本批次", allPartyIds)}
        >
          立本批次
        </button>
        <label
          className="pipeline-meta filing-realsubmit"
          title="勾选：过预览门后 RPA 直接提交（跳过人工确认）。不勾选：填到预览屏停下，应用内确认后再提交。"
        >
          <input type="checkbox" checked={directSubmit} onChange={(e) => setDirectSubmit(e.target.checked)} />
          直接提交
        </label>
        <label
          className="pipeline-meta filing-realsubmit"
          title="勾选：弹出浏览器窗口，全程可见、可人工干预（默认，初始值来自「云服务设置-网立账号」）。取消勾选：后台静默运行不占屏幕；自动登录失败或验证码需人工时会直接报错，预览确认截图不受影响。"
        >
          <input type="checkbox" checked={visibleRun} onChange={(e) => setVisibleRun(e.target.checked)} />
          可视化运行
        </label>
        {(cloud.uploading || filingActive) && (
          <span className="badge badge-running" data-testid="filing-running-badge">
            {cloud.uploading ? "上传中" : stage ? `立案中·${stage}` : "立案中"}
          </span>
        )}
        <button
          type="button"
          className="filing-icon-btn"
          title="设置：Brisklane SaaS / 网立账号"
          aria-label="设置：Brisklane SaaS / 网立账号"
          disabled={busy}
          onClick={props.onOpenSettings}
        >
          {IconSettings}
        </button>
      </div>
      {cloud.result && <UploadResultLine result={cloud.result} />}
      {runs.lastFailure !== null && !filingActive && (
        <div className="pipeline-meta filing-run-result" data-testid="filing-run-result">
          <span className="filing-upload-fail">{`✗ ${runs.lastFailure}`}</span>
        </div>
      )}
      <PreviewConfirmDialog preview={preview} />
    </section>
  );
}

function UploadResultLine({ result }: { result: UploadResult }) {
  const line = uploadResultLine(result);
  return (
    <div className="pipeline-meta" data-testid="filing-upload-result">
      <span className={line.ok ? "filing-upload-ok" : "filing-upload-fail"}>{line.text}</span>
      {result.logPath && (
        <>
          {"\u3000审计日志："}
          <code>{result.logPath}</code>
        </>
      )}
    </div>
  );
}

/** Takes over a hand-over of the case list meant for this panel's batch, once
 *  per request: a request for another batch stays for that batch's panel. */
function useHandOver(request: FilingRequest | null, batch: string | null, take: (request: FilingRequest) => void) {
  const taken = useRef<FilingRequest | null>(null);
  const latest = useLatest(take);
  useEffect(() => {
    if (!request || request.batch !== batch || taken.current === request) return;
    taken.current = request;
    latest.current(request);
  }, [request, batch, latest]);
}
