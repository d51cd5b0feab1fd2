import { useDeferredValue } from "react";
import { BatchView, OverviewDashboard } from "../../batches";
import { CaseWorkspace } from "../../cases";
import type { TabEntry } from "../../app/tabs/tabsReducer";

interface Props {
  entry: TabEntry;
  /** Opens the filing settings dialog (the batch view's filing panel asks for it). */
  onOpenFilingSettings: () => void;
}

/** The view of the active tab. Its code comes with the frame's, not when a
 *  tab of its kind is first shown: a view drawn only once its code has
 *  loaded can come to the front after its batch's first load has ended, and
 *  then asks for a second one.
 *
 *  A tab that comes to the front is drawn in the tab bar at once and its
 *  view a render later, in slices: the click that opened a batch drew both
 *  in one task of 30-48 ms on two cores. */
export function TabView({ entry: active, onOpenFilingSettings }: Props) {
  const entry = useDeferredValue(active);
  switch (entry.kind) {
    case "overview":
      return <OverviewDashboard />;
    case "batch":
      return <BatchView entry={entry} onOpenFilingSettings={onOpenFilingSettings} />;
    case "case":
      return <CaseWorkspace entry={entry} />;
  }
}
