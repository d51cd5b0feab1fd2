import { useBatch, useConsoleActions, useStepRunCount } from "../app";
import { readChecks, readJurisdiction } from "../app/api";
import { ChecksPanel } from "./ChecksPanel";
import { JurisdictionPanel } from "./JurisdictionPanel";
import { checksOf } from "./checksFile";
import { jurisdictionOf } from "./jurisdictionFile";
import { useCaseFile } from "./useCaseFile";

interface CaseProps {
  /** The case tab's batch. */
  batch: string | null;
  partyId: string | null;
  /** The batch output folder the case files are read from. */
  output: string;
}

// Each file is read once, here, where it is loaded: the panels get typed values.
const loadChecks = (partyId: string, output: string) => readChecks(partyId, output).then(checksOf);
const loadJurisdiction = (partyId: string, output: string) => readJurisdiction(partyId, output).then(jurisdictionOf);

/** The checks view of a case tab, over the case's `checks.json`. */
export function CaseChecksView({ partyId, output }: CaseProps) {
  const file = useCaseFile("checks", loadChecks, partyId, output, useStepRunCount(partyId));
  return <ChecksPanel result={file.result} loading={file.loading} />;
}

/** The jurisdiction view of a case tab, over the case's `jurisdiction.json`. */
export function CaseJurisdictionView({ batch, partyId, output }: CaseProps) {
  const { batches, refresh } = useBatch();
  const { appendMessage } = useConsoleActions();
  const file = useCaseFile("jurisdiction", loadJurisdiction, partyId, output, useStepRunCount(partyId));
  return (
    <JurisdictionPanel
      result={file.result}
      loading={file.loading}
      batch={batch}
      partyId={partyId}
      batchRecord={batches.find((b) => b.name === batch) ?? null}
      onChanged={() => {
        file.reload();
        void refresh();
      }}
      onLog={(text, variant) => appendMessage("system", text, variant ?? "default")}
    />
  );
}
