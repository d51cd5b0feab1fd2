import { memo, useCallback, type ReactNode } from "react";
import { TableGrid, type TableRow } from "../app";
import { AdjustChat } from "./AdjustChat";
import { GLOBAL_BATCH } from "../app/api";
import {
  describeTableOp,
  GLOBAL_TABLE_ADJUST_HINT,
  NO_BATCH_TEXT,
  TABLE_ADJUST_HINTS,
  tableApplyNote,
  type TableDomain,
} from "./tableAdjust";
import type { ApplyAdjustResult } from "./types";

export interface TableAdjustPanelProps {
  domain: TableDomain;
  title: string;
  rows: TableRow[];
  batch: string | null;
  partyId: string | null;
  onRulesChanged: () => void;
  /** Shown instead of the grid when there is a batch. */
  editor?: ReactNode;
  /** Shown above the grid: the rows are filtered to the ticked cases. */
  filterHint?: string;
}

/** One case table (or its editor) and the correction chat of its domain. */
export const TableAdjustPanel = memo(function TableAdjustPanel(props: TableAdjustPanelProps) {
  const { domain, title, rows, batch, partyId, editor, filterHint, onRulesChanged } = props;
  const applyNote = useCallback((r: ApplyAdjustResult) => tableApplyNote(domain, r.applied), [domain]);
  return (
    <div className="table-adjust-panel" data-testid={"table-adjust-" + domain}>
      {batch === null ? (
        <div className="table-adjust-global">{NO_BATCH_TEXT}</div>
      ) : (
        (editor ?? (
          <>
            {filterHint && <div className="table-adjust-filter">{filterHint}</div>}
            <TableGrid rows={rows} title={title} />
          </>
        ))
      )}
      <AdjustChat
        domain={domain}
        batch={batch ?? GLOBAL_BATCH}
        partyId={batch === null ? null : partyId}
        emptyHint={batch === null ? GLOBAL_TABLE_ADJUST_HINT : TABLE_ADJUST_HINTS[domain]}
        describeOp={describeTableOp}
        applyNote={applyNote}
        onRulesChanged={onRulesChanged}
      />
    </div>
  );
});
