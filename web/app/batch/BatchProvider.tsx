import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useConsoleActions } from "../console/ConsoleProvider";
import { inspectDashboard, inspectDashboardChanges, listCases, pipelineRunRecord } from "../api";
import { sendAfterFrames } from "../bridge";
import { refusalOf } from "../values";
import { failureText } from "../failureText";
import { RefreshQueue } from "./refreshQueue";
import { dashboardAfter, wholeDashboard, type HeldDashboard } from "./dashboardChanges";
import { caseFolderFor, casesDirFor, interruptedRunNotice, outputFolderOf } from "./batchRules";
import type { BatchRecord, CaseRow, Dashboard, FilingRequest, RunRecord } from "./types";
import { useRunOperations, type RunOperations, type RunSelection } from "./useRunOperations";

export interface BatchValue extends RunOperations {
  batches: BatchRecord[];
  setBatches: (batches: BatchRecord[]) => void;
  currentBatch: string | null;
  output: string;
  /** The `cases_dir` of the selected batch's record ("" when none). */
  batchCasesDir: string;
  dashboard: Dashboard | null;
  folders: string[];
  /** The selected batch while its case folders have not been listed since it
   *  was selected; null once they have (or the load ended in a failure). */
  loadingBatch: string | null;
  checkedFolders: Set<string>;
  setCheckedFolders: (folders: Set<string>) => void;
  visibleFolders: string[];
  setVisibleFolders: (folders: string[]) => void;
  /** The selected batch's last run record; null while none is loaded for it. */
  runRecord: RunRecord | null;
  /** Whether the selected batch's run record has been read since it was selected (null or not). */
  runRecordLoaded: boolean;
  filingActive: boolean;
  setFilingActive: (active: boolean) => void;
  filingRequest: FilingRequest | null;
  setFilingRequest: (request: FilingRequest | null) => void;
  previewPartyId: string | null;
  setPreviewPartyId: (partyId: string | null) => void;
  selectBatch: (name: string | null) => void;
  refresh: (output?: string | null, casesDir?: string | null) => Promise<Dashboard | null>;
  refreshRunRecord: (batch: string | null) => void;
  refreshAfterEvent: () => void;
  /** The case folder of case `partyId` of `batch` (its dashboard and case
   *  folders are read when it is not the selected batch), or null. */
  caseFolderOf: (batch: string, partyId: string) => Promise<string | null>;
}

interface Props {
  root: string;
  onSessionDead: () => void;
  children: ReactNode;
}

const BatchContext = createContext<BatchValue | null>(null);

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/** The page's picture of the batches: the list, the selected batch with its
 *  output folder, dashboard and case folders, the ticked and visible case
 *  folders, the state of runs and the filing hand-over. Only the tab model
 *  selects a batch. */
export function BatchProvider({ root, onSessionDead, children }: Props) {
  const { appendMessage } = useConsoleActions();
  const [batches, setBatchesState] = useState<BatchRecord[]>([]);
  const [currentBatch, setCurrentBatch] = useState<string | null>(null);
  const [output, setOutput] = useState("");
  const [dashboard, setDashboard] = useState<Dashboard | null>(null);
  const [folders, setFolders] = useState<string[]>([]);
  const [loadingBatch, setLoadingBatch] = useState<string | null>(null);
  const [checkedFolders, setCheckedFoldersState] = useState<Set<string>>(() => new Set());
  const [visibleFolders, setVisibleFoldersState] = useState<string[]>([]);
  // The case list publishes its rows on every recomputation; the same rows change nothing.
  const setVisibleFolders = useCallback(
    (list: string[]) => setVisibleFoldersState((old) => (sameList(old, list) ? old : list)),
    [],
  );
  // A record is kept with the batch it was read for: the selected batch's view
  // never shows, nor reruns the failures of, another batch's record.
  const [loadedRecord, setLoadedRecord] = useState<{ batch: string; record: RunRecord | null } | null>(null);
  const [filingActive, setFilingActive] = useState(false);
  const [filingRequest, setFilingRequest] = useState<FilingRequest | null>(null);
  const [previewPartyId, setPreviewPartyId] = useState<string | null>(null);

  // The operations read these as they stand when they run: a list stored just
  // before a selection is the one the selection searches. `selection` counts
  // the selections, so an answer asked for before the latest one is dropped.
  const live = useRef({
    batches,
    currentBatch,
    output,
    root,
    selection: 0,
    loadedRecord: null as { batch: string; record: RunRecord | null } | null,
    checkedFolders: new Set<string>() as ReadonlySet<string>,
    shownFolders: [] as string[],
    shownCases: [] as CaseRow[],
    /** The dashboard shown, with its folder and the version the back end holds it under. */
    held: null as (HeldDashboard & { folder: string }) | null,
  });
  useLayoutEffect(() => {
    live.current.root = root;
  }, [root]);

  const setBatches = useCallback((list: BatchRecord[]) => {
    live.current.batches = list;
    setBatchesState(list);
  }, []);

  const setCheckedFolders = useCallback((set: Set<string>) => {
    live.current.checkedFolders = set;
    setCheckedFoldersState(set);
  }, []);

  const setRecord = useCallback((loaded: { batch: string; record: RunRecord | null } | null) => {
    live.current.loadedRecord = loaded;
    setLoadedRecord(loaded);
  }, []);

  // One reload of the dashboard and the case folders, dropped as soon as
  // another batch is selected or a later reload has overtaken it; `read`
  // gets the folder's new copy.
  const reload = useCallback(
    async (
      read: ReadDashboard,
      o?: string | null,
      c?: string | null,
      overtaken: () => boolean = () => false,
    ): Promise<Dashboard | null> => {
      const state = live.current;
      const folder = o || state.output;
      const selection = state.selection;
      const stillSelected = () => live.current.selection === selection && !overtaken();
      if (!folder || !stillSelected()) return null;
      const record = state.batches.find((b) => b.name === state.currentBatch);
      // A cases folder known without the dashboard is listed beside its read:
      // a large batch's listing then waits for nothing.
      const known = casesDirFor(c, record, null);
      const listing = known ? settled(listCases(known)) : null;
      try {
        const held = await read(folder, state.held);
        if (!stillSelected()) return null;
        const dash = held.dashboard;
        state.held = { ...held, folder };
        state.shownCases = dash?.cases ?? [];
        setDashboard(dash);
        const list = listing ? await listing.then(unsettled) : await listCases(casesDirFor(c, record, dash));
        if (!stillSelected()) return null;
        // The same folders keep their list: the case list then has nothing to recompute.
        const listed = Array.isArray(list) ? (list as string[]) : [];
        if (!sameList(state.shownFolders, listed)) {
          state.shownFolders = listed;
          setFolders(listed);
        }
        setLoadingBatch(null);
        return dash;
      } catch (error) {
        if (!stillSelected()) return null;
        appendMessage("system", "[dashboard] " + failureText(error), "error");
        // The list says why in the console; it no longer waits for an answer.
        setLoadingBatch(null);
        return null;
      }
    },
    [appendMessage],
  );
  const load = useCallback((o?: string | null, c?: string | null) => reload(readWhole, o, c), [reload]);
  // During a run only the cases that changed since the copy shown come to the page.
  const loadChanges = useCallback(
    (overtaken?: () => boolean) => reload(readChanges, undefined, undefined, overtaken),
    [reload],
  );
  const [queue] = useState(() => new RefreshQueue());
  useEffect(() => () => queue.reset(), [queue]);

  // Reloads of a batch run one at a time; each caller gets its own dashboard.
  const refresh = useCallback(
    (o?: string | null, c?: string | null): Promise<Dashboard | null> =>
      queue.run(() => load(o, c), !o || o === live.current.output),
    [queue, load],
  );

  // The record is read at once and shown once `show` has been called. An
  // answer for a batch that is no longer the selected one is dropped, as is
  // one asked for before a later selection.
  const readRunRecord = useCallback(
    (batch: string) => {
      const selection = live.current.selection;
      const stillWanted = () => live.current.selection === selection && live.current.currentBatch === batch;
      const read = settled(pipelineRunRecord(batch));
      return () =>
        void read.then((outcome) => {
          if (!stillWanted()) return;
          const record = outcome.ok ? ((outcome.value as RunRecord | null) ?? null) : null;
          setRecord({ batch, record });
          const notice = outcome.ok ? interruptedRunNotice(record) : null;
          if (notice) appendMessage("system", notice, "default");
        });
    },
    [appendMessage, setRecord],
  );

  const refreshRunRecord = useCallback(
    (batch: string | null) => {
      if (batch === null) setRecord(null);
      else readRunRecord(batch)();
    },
    [readRunRecord, setRecord],
  );

  const selectBatch = useCallback(
    (name: string | null) => {
      // The batch's reads (and those of the view it opens) start once that
      // view is on screen: the tab's frame, then the view's (see TabView).
      sendAfterFrames(2);
      const state = live.current;
      state.selection += 1;
      queue.reset();
      state.currentBatch = name;
      setCurrentBatch(name);
      setCheckedFolders(new Set());
      refreshRunRecord(name);
      // Nothing of the batch before stays in view, nor can be acted on, while
      // this one's dashboard and folders load.
      state.shownCases = [];
      state.shownFolders = [];
      state.held = null;
      setDashboard(null);
      setFolders([]);
      setLoadingBatch(name);
      if (name === null) return;
      const record = state.batches.find((b) => b.name === name);
      const folder = outputFolderOf(record, state.root);
      state.output = folder;
      setOutput(folder);
      void refresh(folder, record ? (record.cases_dir ?? null) : null);
    },
    [queue, refresh, refreshRunRecord, setCheckedFolders],
  );

  const caseFolderOf = useCallback(async (batch: string, partyId: string): Promise<string | null> => {
    const state = live.current;
    if (batch === state.currentBatch && state.shownFolders.length > 0 && state.shownCases.length > 0) {
      const found = caseFolderFor(state.shownFolders, state.shownCases, partyId);
      if (found) return found;
    }
    const record = state.batches.find((b) => b.name === batch);
    try {
      const dash = await inspectDashboard(outputFolderOf(record, state.root));
      const list = await listCases(casesDirFor(null, record, dash));
      return caseFolderFor(Array.isArray(list) ? list : [], dash?.cases ?? [], partyId);
    } catch {
      return null;
    }
  }, []);

  // Events during a run ask for many reloads; those asked while one is under way fold into one more.
  const refreshAfterEvent = useCallback(() => {
    if (live.current.output) queue.event(loadChanges);
  }, [queue, loadChanges]);
  // A run's closing reload: an event reload it overtakes is not shown.
  const refreshChanges = useCallback(() => queue.closing(() => loadChanges()), [queue, loadChanges]);
  const runStarts = useCallback(() => queue.runStarts(), [queue]);

  const runSelection = useCallback((): RunSelection => {
    const state = live.current;
    const loaded = state.loadedRecord;
    return {
      currentBatch: state.currentBatch,
      output: state.output,
      runRecord: loaded && loaded.batch === state.currentBatch ? loaded.record : null,
      checkedFolders: state.checkedFolders,
    };
  }, []);
  const say = useCallback(
    (content: string, variant: string) => appendMessage("system", content, variant),
    [appendMessage],
  );
  const runs = useRunOperations({
    selection: runSelection,
    say,
    refresh,
    refreshChanges,
    readRunRecord,
    refreshAfterEvent,
    runStarts,
    onSessionDead,
  });

  const runRecordLoaded = loadedRecord !== null && loadedRecord.batch === currentBatch;
  const runRecord = runRecordLoaded ? loadedRecord.record : null;

  const batchCasesDir = batches.find((b) => b.name === currentBatch)?.cases_dir ?? "";

  const value = useMemo<BatchValue>(
    () => ({
      ...runs,
      batches,
      setBatches,
      currentBatch,
      output,
      batchCasesDir,
      dashboard,
      folders,
      loadingBatch,
      checkedFolders,
      setCheckedFolders,
      visibleFolders,
      setVisibleFolders,
      runRecord,
      runRecordLoaded,
      filingActive,
      setFilingActive,
      filingRequest,
      setFilingRequest,
      previewPartyId,
      setPreviewPartyId,
      selectBatch,
      refresh,
      refreshRunRecord,
      refreshAfterEvent,
      caseFolderOf,
    }),
    [
      runs,
      batches,
      setBatches,
      currentBatch,
      output,
      batchCasesDir,
      dashboard,
      folders,
      loadingBatch,
      checkedFolders,
      setCheckedFolders,
      visibleFolders,
      setVisibleFolders,
      runRecord,
      runRecordLoaded,
      filingActive,
      filingRequest,
      previewPartyId,
      selectBatch,
      refresh,
      refreshRunRecord,
      refreshAfterEvent,
      caseFolderOf,
    ],
  );
  return <BatchContext.Provider value={value}>{children}</BatchContext.Provider>;
}

/** A call's outcome as a value, so that it can wait unobserved. */
type Settled = { ok: true; value: unknown } | { ok: false; error: unknown };

function settled(call: Promise<unknown>): Promise<Settled> {
  return call.then(
    (value) => ({ ok: true, value }),
    (error: unknown) => ({ ok: false, error }),
  );
}

function unsettled(outcome: Settled): unknown {
  if (outcome.ok) return outcome.value;
  throw outcome.error;
}

/** Reads the dashboard of `folder` for a page that shows `held`. */
type ReadDashboard = (folder: string, held: (HeldDashboard & { folder: string }) | null) => Promise<HeldDashboard>;

async function readWhole(folder: string): Promise<HeldDashboard> {
  const dash = await inspectDashboard(folder);
  const refused = refusalOf(dash, "读取看板失败");
  if (refused !== null) throw refused;
  return wholeDashboard(dash);
}

// The changes since the copy shown, when the back end holds its version;
// else, and when an answer does not fit the copy, the whole dashboard.
const readChanges: ReadDashboard = async (folder, held) => {
  if (held === null || held.folder !== folder || held.version === null) return readWhole(folder);
  const answer = await inspectDashboardChanges(folder, held.version);
  const refused = refusalOf(answer, "读取看板失败");
  if (refused !== null) throw refused;
  return dashboardAfter(held, answer) ?? readWhole(folder);
};

export function useBatch(): BatchValue {
  const value = useContext(BatchContext);
  if (!value) throw new Error("useBatch 须在 BatchProvider 内使用");
  return value;
}
