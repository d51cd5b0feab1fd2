import { useCallback, useMemo, type ReactNode } from "react";
import { useBatch, useTargetPartyIds } from "../app";
import { filterHintFor, rowsOfCases } from "./caseTables";
import { TableAdjustPanel } from "./TableAdjustPanel";
import type { TableDomain } from "./tableAdjust";

export interface CaseTablesViewProps {
  batch: string | null;
  partyId: string | null;
  /** The parties editor, shown in place of the 基本信息 grid when there are a batch and a case. */
  editor?: (props: { batch: string; partyId: string; onSaved: () => void }) => ReactNode;
}

const SECTIONS: { domain: TableDomain; heading: string }[] = [
  { domain: "basic", heading: "基本信息" },
  { domain: "element", heading: "要素信息" },
  { domain: "case", heading: "诉讼案件" },
];

/** "案件信息": the three case tables of the ticked cases, each with its correction chat. */
export function CaseTablesView({ batch, partyId, editor }: CaseTablesViewProps) {
  const { dashboard, refresh } = useBatch();
  const targets = useTargetPartyIds();
  // A new array comes every render: the filter is redone only for other cases.
  const idsKey = targets ? JSON.stringify(targets) : "";
  const ids = useMemo(() => (idsKey ? (JSON.parse(idsKey) as string[]) : null), [idsKey]);
  const tables = dashboard?.tables;
  const filtered = useMemo(
    () => ({
      basic: rowsOfCases(tables?.basic, ids),
      element: rowsOfCases(tables?.element, ids),
      case: rowsOfCases(tables?.case, ids),
    }),
    [tables, ids],
  );
  const onRulesChanged = useCallback(() => void refresh(), [refresh]);
  const filterHint = filterHintFor(ids);
  const basicEditor = useMemo(
    () => (batch && partyId && editor ? editor({ batch, partyId, onSaved: onRulesChanged }) : undefined),
    [batch, partyId, editor, onRulesChanged],
  );

  return (
    <div className="case-tables" data-testid="case-tables">
      {SECTIONS.map(({ domain, heading }) => (
        <section key={domain} className="case-tables-section">
          <h3>{heading}</h3>
          <TableAdjustPanel
            domain={domain}
            title={domain === "basic" ? "基本信息" : ""}
            rows={filtered[domain]}
            batch={batch}
            partyId={partyId}
            filterHint={filterHint}
            onRulesChanged={onRulesChanged}
            editor={domain === "basic" && batch && partyId ? basicEditor : undefined}
          />
        </section>
      ))}
    </div>
  );
}
