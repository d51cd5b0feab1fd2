import { memo } from "react";
import type { CaseRow } from "../app";
import { filingBadge, type FilingState } from "./filingRules";
import { IconTrash, IconWithdraw } from "./icons";

/** A case row's filing state as a small pill; nothing without a badge. */
export function FilingChip({ row }: { row: CaseRow }) {
  const badge = filingBadge(row);
  return badge ? <Chip state={badge.state} label={badge.label} title={badge.title} /> : null;
}

// A dashboard reload hands every row a new object; the pill is drawn again
// only when what it shows changed.
const Chip = memo(function Chip({ state, label, title }: { state: FilingState; label: string; title: string }) {
  return (
    <span className={`fs-chip fs-${state}`} title={title} data-testid="filing-chip" data-state={state}>
      {state === "deleted" && IconTrash}
      {state === "withdrawn" && IconWithdraw}
      {label}
    </span>
  );
});
