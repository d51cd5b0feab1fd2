import { Suspense } from "react";
import type { TabEntry } from "../../app/tabs/tabsReducer";
import { lazyPart } from "./lazyParts";

const OverviewDashboard = lazyPart(() => import("../../batches").then((m) => m.OverviewDashboard));
const BatchView = lazyPart(() => import("../../batches").then((m) => m.BatchView));
const CaseWorkspace = lazyPart(() => import("../../cases").then((m) => m.CaseWorkspace));

interface Props {
  entry: TabEntry;
  /** Opens the filing settings dialog (the batch view's filing panel asks for it). */
  onOpenFilingSettings: () => void;
}

/** The view of the active tab, its code loaded when a tab of its kind is
 *  first shown. While it loads the tab's area stays empty: the area's size
 *  is the layout's, not its content's, so nothing around it moves. */
export function TabView({ entry, onOpenFilingSettings }: Props) {
  return <Suspense fallback={null}>{view(entry, onOpenFilingSettings)}</Suspense>;
}

function view(entry: TabEntry, onOpenFilingSettings: () => void) {
  switch (entry.kind) {
    case "overview":
      return <OverviewDashboard />;
    case "batch":
      return <BatchView entry={entry} onOpenFilingSettings={onOpenFilingSettings} />;
    case "case":
      return <CaseWorkspace entry={entry} />;
  }
}
