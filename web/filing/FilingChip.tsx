import type { CaseRow } from "../app";
import { filingBadge } from "./filingRules";
import { IconTrash, IconWithdraw } from "./icons";

/** A case row's filing state as a small pill; nothing without a badge. */
export function FilingChip({ row }: { row: CaseRow }) {
  const badge = filingBadge(row);
  if (!badge) return null;
  return (
    <span
      className={`fs-chip fs-${badge.state}`}
      title={badge.title}
      data-testid="filing-chip"
      data-state={badge.state}
    >
      {badge.state === "deleted" && <IconTrash />}
      {badge.state === "withdrawn" && <IconWithdraw />}
      {badge.label}
    </span>
  );
}
