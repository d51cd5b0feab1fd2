import { useBatch } from "../app";
import { ComplaintAdjustPanel } from "./ComplaintAdjustPanel";
import { EvidenceAdjustPanel } from "./EvidenceAdjustPanel";
import { MaterialAdjustPanel } from "./MaterialAdjustPanel";

export interface CaseDocumentViewProps {
  batch: string | null;
  folder: string | null;
  partyId: string | null;
}

/** The workspace's 起诉状 view: regenerating runs the case's complaint step. */
export function CaseComplaintView({ batch, folder, partyId }: CaseDocumentViewProps) {
  const { running, handleRun } = useBatch();
  return (
    <ComplaintAdjustPanel
      batch={batch}
      partyId={partyId}
      running={running}
      onRegenerate={() => void handleRun("complaint", folder, partyId)}
    />
  );
}

/** The workspace's 证据目录 view: regenerating runs the case's catalogue step. */
export function CaseEvidenceView({ batch, folder, partyId }: CaseDocumentViewProps) {
  const { running, handleRun } = useBatch();
  return (
    <EvidenceAdjustPanel
      batch={batch}
      partyId={partyId}
      running={running}
      onRegenerate={() => void handleRun("evidence_dir", folder, partyId)}
    />
  );
}

export function CaseMaterialsView({ batch, partyId }: CaseDocumentViewProps) {
  return <MaterialAdjustPanel batch={batch} partyId={partyId} />;
}
