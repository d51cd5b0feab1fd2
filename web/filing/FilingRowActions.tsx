import type { CaseRow } from "../app";
import { text } from "../app";
import { FILING_ACTIONS, filingBadge } from "./filingRules";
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
  const actions = badge ? FILING_ACTIONS[badge.state] : [];
  if (actions.length === 0) return null;
  const partyId = text(row.party_id);
  const waiting = waitsAtPreview(control, partyId);
  return (
    <span
      className="case-filing-actions"
      data-testid="filing-actions"
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
    >
      {actions.map((action) => {
        const Icon = ACTION_ICONS[action];
        return (
          <button
            key={action}
            type="button"
            className="filing-icon-btn"
            data-testid={`filing-action-${action}`}
            aria-label={ROW_ACTION_NAMES[action]}
            title={rowActionTitle(action, waiting)}
            disabled={rowActionDisabled(control, action, folder, partyId)}
            onClick={() => control.act(action, folder, row)}
          >
            {rowActionRunning(control, action, folder) ? "…" : <Icon />}
          </button>
        );
      })}
    </span>
  );
}
