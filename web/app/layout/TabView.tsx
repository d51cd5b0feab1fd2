import { OverviewDashboard } from "../../batches";
import type { TabEntry } from "../tabs/tabsReducer";

interface Props {
  entry: TabEntry;
  /** Opens the filing settings dialog (the batch view's filing panel asks for it). */
  onOpenFilingSettings: () => void;
}

/** The view of the active tab. */
export function TabView({ entry }: Props) {
  switch (entry.kind) {
    case "overview":
      return <OverviewDashboard />;
    case "batch":
      // BatchView mounts here: return <BatchView entry={entry} onOpenFilingSettings={onOpenFilingSettings} />;
      return <TabTitle entry={entry} />;
    case "case":
      // CaseWorkspace mounts here: return <CaseWorkspace entry={entry} />;
      return <TabTitle entry={entry} />;
  }
}

/** What a tab shows until its view exists: its title. */
function TabTitle({ entry }: { entry: TabEntry }) {
  return (
    <div className="tab-title-only" data-testid="tab-title-only">
      <h2>{entry.title}</h2>
    </div>
  );
}
