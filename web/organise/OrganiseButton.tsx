import { useState } from "react";
import type { CaseRow } from "../app";
import { BatchOrganiseChat } from "./BatchOrganiseChat";
import type { OrganiseOp } from "./fileOps";

export interface OrganiseButtonProps {
  batch: string;
  folders: string[];
  /** The batch's case folders have been listed (until then `folders` is not yet its list). */
  foldersKnown: boolean;
  /** A whole-batch run is going. */
  batchRunning: boolean;
  cases: CaseRow[];
  applyOps: (ops: OrganiseOp[]) => Promise<string[]>;
  onChanged: () => void;
}

/** The case list's "💬 对话整理" and its dialog, which stays mounted (closed or
 *  open) as long as the case list shows a batch. */
export function OrganiseButton(props: OrganiseButtonProps) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn btn-xs organise-open" onClick={() => setOpen(true)}>
        💬 对话整理
      </button>
      <BatchOrganiseChat {...props} visible={open} onClose={() => setOpen(false)} />
    </>
  );
}
