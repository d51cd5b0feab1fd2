import type { ReactNode } from "react";
import {
  checkedAtText,
  litigationMark,
  markText,
  NOT_RUN,
  precheckMark,
  rateMark,
  sealMark,
  statusMark,
  type CheckMark,
} from "./checksRules";
import type { CheckItem, ChecksResult } from "./types";
import "./caseViews.css";

interface Props {
  /** The case's `checks.json` as its reader hands it, or null when there is none (or it could not be read). */
  result: ChecksResult | null;
  loading: boolean;
}

/** What the checks step found out about a case. */
export function ChecksPanel({ result, loading }: Props) {
  if (loading) return <div className="empty">加载中…</div>;
  if (!result) return <div className="empty">无质检结果（先运行质检）</div>;
  const { seal, rate, litigation, precheck } = result;
  const checkedAt = checkedAtText(result.checked_at);
  return (
    <div className="checks-panel" data-testid="checks-panel">
      <CheckBlock title="印章检查（逾期未还款查询）：" mark={sealMark(seal)}>
        {seal && <MonoList lines={seal.details} />}
      </CheckBlock>
      <CheckBlock title="利率条款检查（起诉状）：" mark={rateMark(rate)}>
        {rate && <MonoList lines={rate.paras} />}
      </CheckBlock>
      <CheckBlock title="诉讼案件检查：" mark={litigationMark(litigation)}>
        {litigation?.reason && <div className="check-reason">{litigation.reason}</div>}
        {litigation?.is_litigation === true && (
          <>
            <ul className="check-list">
              {litigation.groups.map((g, i) => (
                <li key={i}>
                  <Mark mark={{ ...statusMark(g.status), text: g.name }} />
                  <Materials label=" 已有：" names={g.present} />
                  <Materials label=" 缺必备：" names={g.missing_required} tone="check-fail" />
                  <Materials label=" 缺建议：" names={g.missing_optional} tone="check-warn" />
                </li>
              ))}
            </ul>
            <ItemList items={litigation.items} />
          </>
        )}
      </CheckBlock>
      <CheckBlock title="网立预检（法院网上立案前置）：" mark={precheck ? precheckMark(precheck.status) : NOT_RUN}>
        {precheck && <ItemList items={precheck.items} />}
      </CheckBlock>
      {checkedAt && <div className="check-time">检查时间：{checkedAt}</div>}
    </div>
  );
}

function CheckBlock({ title, mark, children }: { title: string; mark: CheckMark; children?: ReactNode }) {
  return (
    <section className="check-block">
      <div className="check-title">
        {title}
        <Mark mark={mark} />
      </div>
      {children}
    </section>
  );
}

function Mark({ mark }: { mark: CheckMark }) {
  return <span className={mark.tone}>{markText(mark)}</span>;
}

function MonoList({ lines }: { lines: string[] }) {
  if (lines.length === 0) return null;
  return (
    <ul className="check-list">
      {lines.map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}

function ItemList({ items }: { items: CheckItem[] }) {
  if (items.length === 0) return null;
  return (
    <ul className="check-list">
      {items.map((item, i) => (
        <li key={i}>
          <Mark mark={{ ...statusMark(item.status), text: item.check }} /> {item.detail}
        </li>
      ))}
    </ul>
  );
}

function Materials({ label, names, tone }: { label: string; names: string[]; tone?: string }) {
  if (names.length === 0) return null;
  return (
    <span className={tone}>
      {label}
      {names.join("、")}
    </span>
  );
}
