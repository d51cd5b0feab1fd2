import { memo } from "react";
import { text, type CaseRow } from "../app";
import { FILING_ACTIONS, filingBadge, type FilingState } from "./filingRules";
import { ACTION_ICONS } from "./icons";
import {
  ROW_ACTION_NAMES,
  rowActionDisabled,
  rowActionRunning,
  rowActionTitle,
  waitsAtPreview,
} from "./rowActionRules";
import type { FilingRowControl } from "./useFilingRowControl";

interface Props {
  folder: string;
  row: CaseRow;
  control: FilingRowControl;
}

/** The filing buttons of one case row that its state allows; nothing when none. */
export function FilingRowActions({ folder, row, control }: Props) {
  const badge = filingBadge(row);
  if (!badge || FILING_ACTIONS[badge.state].length === 0) return null;
  return <ActionBlock folder={folder} partyId={text(row.party_id)} state={badge.state} control={control} />;
}

interface BlockProps {
  folder: string;
  partyId: string;
  state: FilingState;
  control: FilingRowControl;
}

// Drawn again only when the state, the case or the list's control changed, not
// on every dashboard reload that hands the row a new object.
const ActionBlock = memo(function ActionBlock({ folder, partyId, state, control }: BlockProps) {
  const waiting = waitsAtPreview(control, partyId);
  return (
    <span
      className="case-filing-actions"
      data-testid="filing-actions"
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      {FILING_ACTIONS[state].map((action) => (
        <button
          key={action}
          type="button"
          className="filing-icon-btn"
          data-testid={`filing-action-${action}`}
          aria-label={ROW_ACTION_NAMES[action]}
          title={rowActionTitle(action, waiting)}
          disabled={rowActionDisabled(control, action, folder, partyId)}
          onClick={() => control.act(action, folder, partyId)}
        >
          {rowActionRunning(control, action, folder) ? "…" : ACTION_ICONS[action]}
        </button>
      ))}
    </span>
  );
});
