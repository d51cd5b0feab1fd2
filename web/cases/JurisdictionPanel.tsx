import { useState, type ReactNode } from "react";
import { failureText, type BatchRecord, type ConsoleVariant } from "../app";
import { jurisdictionSetCourt, runJurisdictionSync } from "../app/api";
import {
  basisOf,
  clauseTypeNote,
  defaultCourtOf,
  initialCourt,
  MANUAL_BASIS,
  setCourtReport,
  syncReport,
  UNDECIDED,
  WARNING_FLAGS,
} from "./jurisdictionRules";
import type { JurisdictionClause, JurisdictionConnection, JurisdictionResult, JurisdictionSelection } from "./types";
import "./caseViews.css";

export interface JurisdictionPanelProps {
  /** The case's `jurisdiction.json` as its reader hands it, or null when there is none. */
  result: JurisdictionResult | null;
  loading: boolean;
  /** The case tab's batch. */
  batch: string | null;
  partyId: string | null;
  /** The record of that batch, for its basis and default court. */
  batchRecord: BatchRecord | null;
  /** Something changed on disk: the host reloads the result and the dashboard. */
  onChanged: () => void;
  onLog: (text: string, variant?: ConsoleVariant) => void;
}

/** The court analysis of a case, with the batch-wide re-selection and, in
 *  batches whose court is set by hand, the court of this one case. */
export function JurisdictionPanel(props: JurisdictionPanelProps) {
  const { result, loading, batch, partyId, batchRecord, onChanged, onLog } = props;
  const basis = basisOf(batchRecord);
  const [syncing, setSyncing] = useState(false);

  const sync = async () => {
    if (batch === null) return;
    setSyncing(true);
    try {
      const report = syncReport(await runJurisdictionSync(batch), basis);
      onLog(report.text, report.variant);
      if (report.variant === "success") onChanged();
    } catch (e) {
      onLog("[按约定刷新] " + failureText(e), "error");
    } finally {
      setSyncing(false);
    }
  };

  const selection = result?.selection ?? null;
  return (
    <div className="juris-panel" data-testid="jurisdiction-panel">
      <div className="juris-toolbar">
        <button
          type="button"
          className="btn"
          title="按当前批次管辖约定重新选定各案件法院并覆盖回写表3（不调 VLM 推导）"
          disabled={batch === null || syncing}
          onClick={() => void sync()}
        >
          {syncing ? "刷新中…" : `按约定刷新法院（${basis}）`}
        </button>
      </div>
      {loading ? (
        <div className="empty">加载中…</div>
      ) : !result ? (
        <div className="empty">无管辖分析（先运行管辖分析）</div>
      ) : (
        <>
          <section className="juris-block">
            <h4 className="juris-heading">一、本次选定结论（依据：{selection?.basis || basis}）</h4>
            {selection ? (
              <SelectionRows selection={selection} />
            ) : (
              <div className="empty">旧版分析结果（无选院记录）——运行「按约定刷新法院」补齐</div>
            )}
          </section>
          {basis === MANUAL_BASIS && (
            <CaseCourt
              batch={batch}
              partyId={partyId}
              selection={selection}
              defaultCourt={defaultCourtOf(batchRecord)}
              onChanged={onChanged}
              onLog={onLog}
            />
          )}
          <section className="juris-block">
            <h4 className="juris-heading">二、管辖连接点识别（逐项结论与来源）</h4>
            <Connections list={result.connections} />
          </section>
          <section className="juris-block">
            <h4 className="juris-heading">四、分析结论与本案处置策略</h4>
            <p className="juris-text">{result.analysis}</p>
            {result.strategy && (
              <p className="juris-text">
                <strong>处置策略：</strong>
                {result.strategy}
              </p>
            )}
          </section>
        </>
      )}
    </div>
  );
}

/** One flag of a selection; the warning flags in amber. */
export function JurisdictionFlag({ flag }: { flag: string }) {
  return <span className={"juris-flag" + (WARNING_FLAGS.includes(flag) ? " warn" : "")}>{flag}</span>;
}

function Row({ label, children, faint }: { label: ReactNode; children: ReactNode; faint?: boolean }) {
  return (
    <div className={"juris-row" + (faint ? " faint" : "")}>
      <span className="juris-label">{label}</span>
      <div className="juris-value">{children}</div>
    </div>
  );
}

function SelectionRows({ selection }: { selection: JurisdictionSelection }) {
  const { court, flags, warnings, fallback_reason: fallbackReason } = selection;
  return (
    <>
      <div className="juris-court">{court === UNDECIDED ? "待确认（未定案，未写入表3）" : court}</div>
      {selection.province && (
        <Row label="省份 / 法院名称">
          {selection.province} / {selection.court_name}
        </Row>
      )}
      <Row label="选院来源">{selection.source || "—"}</Row>
      {flags.length > 0 && (
        <Row label="标记">
          {flags.map((f, i) => (
            <JurisdictionFlag key={i} flag={f} />
          ))}
        </Row>
      )}
      {selection.fallback && fallbackReason && <Row label="回退说明">{fallbackReason}</Row>}
      {selection.reasoning && <Row label="推理">{selection.reasoning}</Row>}
      {warnings.length > 0 && (
        <Row label="提示">
          <span className="juris-amber">{warnings.join("；")}</span>
        </Row>
      )}
    </>
  );
}

interface CaseCourtProps {
  batch: string | null;
  partyId: string | null;
  selection: JurisdictionSelection | null;
  defaultCourt: string;
  onChanged: () => void;
  onLog: (text: string, variant?: ConsoleVariant) => void;
}

/** The court of this one case, over the batch's default. */
function CaseCourt({ batch, partyId, selection, defaultCourt, onChanged, onLog }: CaseCourtProps) {
  // The input starts again from the selection whenever the case, its court
  // or the batch's default changes; what was typed before is dropped then.
  const seedKey = JSON.stringify([partyId, selection?.court ?? "", defaultCourt]);
  const [input, setInput] = useState({ key: seedKey, court: initialCourt(selection, defaultCourt) });
  if (input.key !== seedKey) setInput({ key: seedKey, court: initialCourt(selection, defaultCourt) });
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (batch === null || !partyId) return;
    setSaving(true);
    try {
      const report = setCourtReport(await jurisdictionSetCourt(batch, partyId, input.court.trim()), partyId);
      onLog(report.text, report.variant);
      if (report.variant === "success") onChanged();
    } catch (e) {
      onLog("[个案指定] " + failureText(e), "error");
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="juris-block" data-testid="juris-case-court">
      <h4 className="juris-heading">个案指定管辖法院（人工指定）</h4>
      <div className="juris-court-form">
        <input
          className="onboard-input juris-court-input"
          aria-label="个案指定法院"
          placeholder={`批次默认：${defaultCourt || "（未设置）"}`}
          value={input.court}
          onChange={(e) => setInput({ key: seedKey, court: e.target.value })}
        />
        <button type="button" className="btn btn-primary" disabled={!partyId || saving} onClick={() => void save()}>
          {saving ? "保存中…" : "指定到本案"}
        </button>
      </div>
      <div className="juris-note">优先于批次默认法院；清空输入后点「指定到本案」即回退批次默认</div>
    </section>
  );
}

function Connections({ list }: { list: JurisdictionConnection[] }) {
  if (list.length === 0) {
    return <div className="empty">旧版分析结果无连接点记录——重跑「3. 管辖」查看八连接点识别</div>;
  }
  return (
    <div className="juris-connections">
      {list.map((c, i) => (
        <div className="juris-connection" key={c.key || i}>
          <Row label={c.label}>
            {c.applicable ? (
              c.court || <em className="juris-faint">未推导出法院</em>
            ) : (
              <em className="juris-faint">不适用</em>
            )}
          </Row>
          <Row label="" faint>
            结论：{c.conclusion || "—"}
          </Row>
          <Row label="" faint>
            来源：{c.source_file}｜{c.source_excerpt}
          </Row>
          <Clauses list={c.clauses} />
        </div>
      ))}
    </div>
  );
}

function Clauses({ list }: { list: JurisdictionClause[] }) {
  if (list.length === 0) return null;
  return (
    <Row label="" faint>
      {list.map((clause, i) => (
        <div className="juris-clause" key={i}>
          {clause.primary && <span className="juris-primary">主管辖 </span>}
          <strong>{clause.contract_name}</strong>
          {clause.article && ` ${clause.article}`}
          {clauseTypeNote(clause.clause_type)}：{clause.clause}
        </div>
      ))}
    </Row>
  );
}
