import { useEffect, useRef, useState } from "react";
import {
  answerKey,
  ConfirmItemCard,
  failureText,
  isRecord,
  ModalFrame,
  text,
  unconfirmedOf,
  useKeyedLoad,
} from "../app";
import { batchConfirmItem, listBatches, listenOnboardLog, listProfiles, runOnboard, stopOnboard } from "../app/api";
import { openDialog } from "../app/bridge";
import {
  appendLogLine,
  batchNames,
  clashesOf,
  countInput,
  DEFAULT_ROUNDS,
  DEFAULT_SAMPLE_CASES,
  pendingOf,
  profileNames,
  runFailureText,
  stripOnboardPrefix,
  type OnboardResult,
  type PendingConfirm,
} from "./onboardRules";
import "./onboardWizard.css";

const NONE: string[] = [];

export interface OnboardWizardProps {
  visible: boolean;
  onClose: () => void;
  /** Switches to the new batch; the wizard waits for it, then closes. */
  onDone: (batch: string) => Promise<void>;
}

type Stage = "form" | "running" | "result";

/** Starts an onboarding run for a new asset package, follows it live, and
 *  shows what it set up and what it left open. The host mounts it once; its
 *  fields outlive a hiding, its log and result do not. */
export function OnboardWizard({ visible, onClose, onDone }: OnboardWizardProps) {
  const [stage, setStage] = useState<Stage>("form");
  const [packageName, setPackageName] = useState("");
  const [batchName, setBatchName] = useState("");
  const [casesDir, setCasesDir] = useState("");
  const [ledger, setLedger] = useState("");
  const [rounds, setRounds] = useState(DEFAULT_ROUNDS);
  const [sampleCases, setSampleCases] = useState(DEFAULT_SAMPLE_CASES);
  // Code written by the onboarding's model is installed and run by every
  // later child, so repairs happen only when the user asks for them.
  const [allowCodeFix, setAllowCodeFix] = useState(false);
  const [force, setForce] = useState(false);
  // Both lists are asked at every opening; the last answers stand meanwhile.
  const profiles =
    useKeyedLoad(visible ? answerKey("profile-names") : null, () => listProfiles().then(profileNames, () => []))
      .value ?? NONE;
  const batches =
    useKeyedLoad(visible ? answerKey("batch-names") : null, () => listBatches().then(batchNames, () => [])).value ??
    NONE;
  const [error, setError] = useState<string | null>(null);
  const [log, setLog] = useState<string[]>([]);
  const [phase, setPhase] = useState("");
  const [result, setResult] = useState<OnboardResult | null>(null);
  const [pending, setPending] = useState<PendingConfirm[]>([]);
  const [busyItem, setBusyItem] = useState<string | null>(null);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [confirmError, setConfirmError] = useState("");

  // Every showing starts at the form, without the last run's traces.
  const [wasVisible, setWasVisible] = useState(false);
  if (visible !== wasVisible) {
    setWasVisible(visible);
    if (visible) {
      setStage("form");
      setError(null);
      setLog([]);
      setPhase("");
      setResult(null);
      setForce(false);
    }
  }

  if (!visible) return null;

  const names = { packageName, batchName };
  const clash = clashesOf(names, profiles, batches);
  const clashing = clash.profile || clash.batch;

  const pick = async (options: Parameters<typeof openDialog>[0], set: (path: string) => void) => {
    try {
      const choice = await openDialog(options);
      const path = Array.isArray(choice) ? choice[0] : choice;
      if (typeof path === "string" && path) set(path);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const start = async () => {
    if (!packageName.trim() || !ledger || !casesDir) {
      setError("资产包名 / 台账 / 案件目录必填");
      return;
    }
    if (clashing && !force) {
      setError("资产包名或批次名已存在，勾选「覆盖已有配置」后才能继续");
      return;
    }
    setError(null);
    setLog([]);
    setPhase("启动中…");
    setStage("running");
    const unlisten = await listenOnboardLog((line) => {
      setLog((old) => appendLogLine(old, line));
      const next = stripOnboardPrefix(line);
      if (next) setPhase(next);
    });
    try {
      const answer = await runOnboard(
        casesDir,
        ledger,
        packageName.trim(),
        batchName.trim() || null,
        rounds,
        sampleCases,
        allowCodeFix,
        force,
      );
      const value: OnboardResult = isRecord(answer) ? answer : {};
      setResult(value);
      setPending(pendingOf(value));
      setAnswers({});
      setConfirmError("");
      setStage("result");
    } catch (e) {
      setError(runFailureText(e));
      setStage("form");
    } finally {
      await unlisten();
    }
  };

  const stop = async () => {
    try {
      await stopOnboard();
    } catch (e) {
      setLog((old) => appendLogLine(old, "[停止失败] " + failureText(e)));
    }
  };

  const confirm = async (item: PendingConfirm, label: string) => {
    const batch = result?.batch_name;
    if (!batch || typeof item.id !== "string") return;
    const id = item.id;
    setBusyItem(id);
    setConfirmError("");
    try {
      const reply = await batchConfirmItem(batch, id, label);
      const refused = unconfirmedOf(reply, "确认失败");
      if (refused === null) setAnswers((old) => ({ ...old, [id]: label }));
      else setConfirmError(refused);
    } catch (e) {
      setConfirmError(failureText(e));
    } finally {
      setBusyItem(null);
    }
  };

  const switchToBatch = async (batch: string) => {
    try {
      await onDone(batch);
    } finally {
      onClose();
    }
  };

  return (
    <ModalFrame title="自动接入资产包" onClose={onClose} closeDisabled={stage === "running"} testId="onboard-wizard">
      {stage === "form" && (
        <>
          <label className="onboard-label" htmlFor="onboard-package">
            资产包名（生成 profiles/&lt;名&gt;.yaml）
          </label>
          <input
            id="onboard-package"
            className="onboard-input"
            placeholder="如 示例贷-消费分期"
            value={packageName}
            onChange={(e) => setPackageName(e.target.value)}
          />
          {clash.profile && <div className="onboard-warn">已存在同名档案，继续将覆盖（需勾选下方覆盖选项）</div>}
          <label className="onboard-label" htmlFor="onboard-batch">
            批次名（缺省同资产包名）
          </label>
          <input
            id="onboard-batch"
            className="onboard-input"
            placeholder="留空则与资产包名相同"
            value={batchName}
            onChange={(e) => setBatchName(e.target.value)}
          />
          {clash.batch && <div className="onboard-warn">已存在同名批次，继续将覆盖（需勾选下方覆盖选项）</div>}
          <div className="onboard-row">
            <button
              type="button"
              className="onboard-cancel onboard-pick"
              onClick={() =>
                void pick({ multiple: false, filters: [{ name: "Excel", extensions: ["xlsx"] }] }, setLedger)
              }
            >
              {ledger ? "台账 ✓" : "选台账 xlsx"}
            </button>
            <span className="onboard-path" title={ledger || undefined}>
              {ledger || "未选"}
            </span>
          </div>
          <div className="onboard-row">
            <button
              type="button"
              className="onboard-cancel onboard-pick"
              onClick={() => void pick({ directory: true, multiple: false }, setCasesDir)}
            >
              {casesDir ? "案件目录 ✓" : "选案件目录"}
            </button>
            <span className="onboard-path" title={casesDir || undefined}>
              {casesDir || "未选"}
            </span>
          </div>
          <div className="onboard-adv">
            <div className="onboard-row">
              <label className="onboard-row">
                试跑轮数
                <input
                  type="number"
                  className="onboard-input onboard-inline"
                  min={1}
                  max={10}
                  value={rounds}
                  onChange={(e) => setRounds(countInput(e.target.value, DEFAULT_ROUNDS))}
                />
              </label>
              <label className="onboard-row">
                试跑案件数
                <input
                  type="number"
                  className="onboard-input onboard-inline"
                  min={1}
                  max={10}
                  value={sampleCases}
                  onChange={(e) => setSampleCases(countInput(e.target.value, DEFAULT_SAMPLE_CASES))}
                />
              </label>
            </div>
            <label className="onboard-row onboard-check">
              <input type="checkbox" checked={allowCodeFix} onChange={(e) => setAllowCodeFix(e.target.checked)} />
              允许代码修复（白名单 + 单测门禁 + 快照回滚）
            </label>
            {clashing && (
              <label className="onboard-row onboard-check">
                <input type="checkbox" checked={force} onChange={(e) => setForce(e.target.checked)} />
                覆盖已有配置
              </label>
            )}
          </div>
          {error && <div className="onboard-err">{error}</div>}
          <div className="onboard-actions">
            <button type="button" className="onboard-primary" onClick={() => void start()}>
              开始接入
            </button>
            <button type="button" className="onboard-cancel" onClick={onClose}>
              取消
            </button>
          </div>
        </>
      )}
      {stage === "running" && (
        <>
          <div className="onboard-phase">阶段：{phase || "运行中…"}</div>
          <LogPane lines={log} />
          <div className="onboard-actions">
            <button type="button" className="onboard-danger" onClick={() => void stop()}>
              停止
            </button>
          </div>
        </>
      )}
      {stage === "result" && result && (
        <ResultView
          result={result}
          pending={pending}
          answers={answers}
          busyItem={busyItem}
          confirmError={confirmError}
          onConfirm={(item, label) => void confirm(item, label)}
          onSwitch={(batch) => void switchToBatch(batch)}
          onClose={onClose}
        />
      )}
    </ModalFrame>
  );
}

function LogPane({ lines }: { lines: string[] }) {
  const pane = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = pane.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [lines]);
  return (
    <div className="onboard-console" ref={pane} data-testid="onboard-log">
      {lines.map((line, i) => (
        <div className="onboard-logline" key={i}>
          {line}
        </div>
      ))}
    </div>
  );
}

interface ResultProps {
  result: OnboardResult;
  pending: PendingConfirm[];
  answers: Record<string, string>;
  busyItem: string | null;
  confirmError: string;
  onConfirm: (item: PendingConfirm, label: string) => void;
  onSwitch: (batch: string) => void;
  onClose: () => void;
}

function ResultView({ result, pending, answers, busyItem, confirmError, onConfirm, onSwitch, onClose }: ResultProps) {
  const ok = result.ok === true;
  const batch = typeof result.batch_name === "string" && result.batch_name ? result.batch_name : null;
  const residual = Array.isArray(result.residual) ? result.residual.slice(0, 10) : [];
  const notes = Array.isArray(result.notes) ? result.notes.slice(0, 6) : [];
  const trial = isRecord(result.trial) ? result.trial : null;
  const coverage = typeof result.taizhang_coverage === "string" ? result.taizhang_coverage : "";
  const report = typeof result.report_path === "string" ? result.report_path : null;
  const refusal = ok ? "" : text(result.error);
  return (
    <>
      <div className={"onboard-status " + (ok ? "ok" : "fail")}>{ok ? "✅ 接入成功" : "⚠️ 接入完成（存在残留项）"}</div>
      {refusal && (
        <div className="onboard-err" role="alert">
          {refusal}
        </div>
      )}
      <div className="onboard-summary">
        <div>试跑轮数：{result.rounds_used ?? "-"}</div>
        {trial && (
          <div>
            试跑结果：{String(trial.success ?? 0)}/{String(trial.total ?? 0)} 案成功
          </div>
        )}
        {coverage && <div>台账覆盖：{coverage}</div>}
        <div>残留项：{result.residual_count ?? 0}</div>
      </div>
      {pending.length > 0 && (
        <div className="onboard-adv onboard-pending">
          <div className="onboard-label">待确认项（LLM 未决的业务口径，请选择）</div>
          {pending.map((item, i) => {
            const id = text(item.id);
            return (
              <ConfirmItemCard
                key={id || i}
                item={item}
                chosen={id ? answers[id] : undefined}
                busy={id !== "" && busyItem === id}
                locked={busyItem !== null}
                onChoose={(label) => onConfirm(item, label)}
              />
            );
          })}
          {confirmError && <div className="onboard-err">{confirmError}</div>}
        </div>
      )}
      {residual.length > 0 && (
        <div className="onboard-residual">
          <div className="onboard-label">残留耦合（需人工处理）</div>
          {residual.map((r, i) => (
            <div className="onboard-residual-item" key={i}>
              {JSON.stringify(r)}
            </div>
          ))}
        </div>
      )}
      {notes.length > 0 && (
        <div className="onboard-notes">
          <div className="onboard-label">起草备注</div>
          {notes.map((n, i) => (
            <div className="onboard-note-item" key={i}>
              {typeof n === "string" ? n : JSON.stringify(n)}
            </div>
          ))}
        </div>
      )}
      {report !== null && (
        <div className="onboard-row">
          报告：
          <span className="onboard-path" title={report}>
            {report}
          </span>
        </div>
      )}
      <div className="onboard-actions">
        {ok && batch && (
          <button type="button" className="onboard-primary" onClick={() => onSwitch(batch)}>
            切换到该批次
          </button>
        )}
        <button type="button" className="onboard-cancel" onClick={onClose}>
          关闭
        </button>
      </div>
    </>
  );
}
