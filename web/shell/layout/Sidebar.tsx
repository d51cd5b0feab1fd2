import { BatchBar } from "../../batches";
import { CaseList } from "../../cases";
import type { BatchRecord, CaseRow } from "../../app/batch/types";

interface Props {
  batches: BatchRecord[];
  current: string | null;
  onSelectBatch: (name: string | null) => void;
  onBatchesChanged: () => Promise<void>;
  /** Opens the onboarding wizard; its buttons are shown only with it. */
  onOpenOnboard?: () => void;
  onDeleted: (name: string) => void;
  folders: string[];
  cases: CaseRow[];
  checkedFolders: Set<string>;
  selectedFolder: string | null;
  onSelectFolder: (folder: string) => void;
  onCheckedChange: (folders: Set<string>) => void;
  onCasesChanged: () => void;
}

/** The left column: the overview entry, the batch bar and the case list. */
export function Sidebar(props: Props) {
  const { current } = props;
  return (
    <aside className="sidebar">
      <nav className="sidebar-nav">
        <button
          type="button"
          className={"sidebar-nav-item" + (current === null ? " active" : "")}
          title="全局视角（增量74 起为批次总览看板）"
          onClick={() => props.onSelectBatch(null)}
        >
          ⌂ 总览
        </button>
      </nav>
      <BatchBar
        batches={props.batches}
        current={current}
        onSelect={props.onSelectBatch}
        onCreated={props.onBatchesChanged}
        onOpenOnboard={props.onOpenOnboard}
        onDeleted={props.onDeleted}
      />
      <CaseList
        folders={props.folders}
        cases={props.cases}
        selectedFolder={props.selectedFolder}
        onSelect={props.onSelectFolder}
        hasBatch={current !== null}
        batch={current}
        checkedFolders={props.checkedFolders}
        onCheckedChange={props.onCheckedChange}
        onOpenOnboard={props.onOpenOnboard}
        onChanged={props.onCasesChanged}
      />
    </aside>
  );
}
