import { useMemo, useState } from "react";
import { findCaseByFolder, text, useBatch, useTabs, type TabEntry } from "../app";
import { CASE_VIEW_ORDER, VIEW_LABELS, type CaseViewKey } from "./caseSteps";
import { CasePipeline } from "./CasePipeline";
import { CASE_DIALOGS, CASE_VIEWS, type CaseViewProps } from "./workspaceViews";

/** A case tab: its view buttons and the view chosen, the pipeline first. */
export function CaseWorkspace({ entry }: { entry: TabEntry }) {
  const { dashboard, output, running, batchRunning, handleRun, handleRunCurrent } = useBatch();
  const { setView } = useTabs();
  // The dialog is open for the case it was opened for only.
  const [storylineFor, setStorylineFor] = useState<string | null>(null);

  const folder = entry.folder || null;
  // Looked up again only for another dashboard: the run state redraws this view several times a second.
  const cases = dashboard?.cases;
  const caseRow = useMemo(() => (folder ? findCaseByFolder(cases, folder) : undefined), [cases, folder]);
  const partyId = text(caseRow?.party_id) || null;
  const view = (CASE_VIEW_ORDER as readonly string[]).includes(entry.activeView)
    ? (entry.activeView as CaseViewKey)
    : "pipeline";
  const props: CaseViewProps = { entry, batch: entry.batchName, folder, partyId, caseRow, output };
  const Storyline = CASE_DIALOGS.storyline;

  return (
    <div className="case-workspace" data-testid="case-workspace">
      <nav className="case-view-nav">
        {CASE_VIEW_ORDER.map((key) => (
          <button
            key={key}
            type="button"
            className={"case-view-btn" + (key === view ? " active" : "")}
            onClick={() => setView(entry.key, key)}
          >
            {VIEW_LABELS[key]}
          </button>
        ))}
        {partyId && Storyline && (
          <button
            type="button"
            className="case-view-btn case-view-storyline"
            title="故事化呈现案件历程（借款→逾期→债转→起诉）"
            onClick={() => setStorylineFor(partyId)}
          >
            故事线
          </button>
        )}
      </nav>
      <div className="case-view-body">
        {view === "pipeline" ? (
          <>
            <CasePipeline
              folder={folder}
              partyId={partyId}
              hasIndex={caseRow?.has_index === true}
              hasDocx={caseRow?.has_docx === true}
              hasEvidence={caseRow?.has_evidence === true}
              hasChecks={caseRow?.has_checks === true}
              hasJurisdiction={caseRow?.has_jurisdiction === true}
              running={running}
              batchRunning={batchRunning}
              onRun={(step) => void handleRun(step, folder, partyId)}
              onRunCurrent={() => void handleRunCurrent(folder)}
            />
            <div className="empty">控制台在底部抽屉；批量操作（一键跑全部/续跑/跑选中）在「批次总览」标签。</div>
          </>
        ) : (
          (CASE_VIEWS[view]?.(props) ?? <ViewTitle view={view} />)
        )}
      </div>
      {Storyline &&
        partyId &&
        storylineFor === partyId &&
        Storyline({ partyId, batch: entry.batchName, output, onClose: () => setStorylineFor(null) })}
    </div>
  );
}

/** A view that is not built yet: its title. */
function ViewTitle({ view }: { view: CaseViewKey }) {
  return (
    <div className="case-view-placeholder" data-testid="case-view-placeholder">
      <h3>{VIEW_LABELS[view]}</h3>
    </div>
  );
}
