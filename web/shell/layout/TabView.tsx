import { BatchView, OverviewDashboard } from "../../batches";
import { CaseWorkspace } from "../../cases";
import type { TabEntry } from "../../app/tabs/tabsReducer";

interface Props {
  entry: TabEntry;
  /** Opens the filing settings dialog (the batch view's filing panel asks for it). */
  onOpenFilingSettings: () => void;
}

/** The view of the active tab. */
export function TabView({ entry, onOpenFilingSettings }: Props) {
  switch (entry.kind) {
    case "overview":
      return <OverviewDashboard />;
    case "batch":
      return <BatchView entry={entry} onOpenFilingSettings={onOpenFilingSettings} />;
    case "case":
      return <CaseWorkspace entry={entry} />;
  }
}
