import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useBatch } from "../batch/BatchProvider";
import { findCaseByFolder } from "../batch/findCaseByFolder";
import { text } from "../values";
import {
  OVERVIEW_KEY,
  batchTab,
  caseTab,
  initialTabs,
  neighbourTabKey,
  tabsReducer,
  type TabAction,
  type TabEntry,
  type TabState,
} from "./tabsReducer";

export interface TabsValue {
  entries: TabEntry[];
  activeKey: string;
  active: TabEntry;
  openOverview: () => void;
  openBatch: (name: string) => void;
  openCase: (batch: string, folder: string) => void;
  focus: (key: string) => void;
  close: (key: string) => void;
  setView: (key: string, view: string) => void;
  closeAllForBatch: (name: string) => void;
  closeOthers: (key: string) => void;
  closeRight: (key: string) => void;
}

const TabContext = createContext<TabsValue | null>(null);

/** The open tabs and the active one. Every operation that changes the active
 *  tab selects that tab's batch, so the active tab's batch is always the
 *  selected batch (none for the overview). */
export function TabProvider({ children }: { children: ReactNode }) {
  const { selectBatch, dashboard, currentBatch } = useBatch();
  const [state, setState] = useState<TabState>(initialTabs);
  // The list as the last operation left it, so that two operations in one
  // event see each other's changes; the batch this model selected last
  // (it is the only one that selects), and the dashboard at the moment of a call.
  const live = useRef({ state: initialTabs, selected: null as string | null, dashboard, currentBatch });
  useLayoutEffect(() => {
    live.current.dashboard = dashboard;
    live.current.currentBatch = currentBatch;
  }, [dashboard, currentBatch]);

  const apply = useCallback((action: TabAction): TabState => {
    const next = tabsReducer(live.current.state, action);
    live.current.state = next;
    setState(next);
    return next;
  }, []);

  const select = useCallback(
    (batch: string | null) => {
      if (batch === live.current.selected) return;
      live.current.selected = batch;
      selectBatch(batch);
    },
    [selectBatch],
  );

  const batchOf = (s: TabState, key: string) => s.entries.find((e) => e.key === key)?.batchName ?? null;

  const open = useCallback(
    (entry: TabEntry) => {
      if (!live.current.state.entries.some((e) => e.key === entry.key)) apply({ type: "open", entry });
      apply({ type: "focus", key: entry.key });
      select(entry.batchName);
    },
    [apply, select],
  );

  const openOverview = useCallback(() => {
    apply({ type: "focus", key: OVERVIEW_KEY });
    select(null);
  }, [apply, select]);

  const openBatch = useCallback((name: string) => open(batchTab(name)), [open]);

  const openCase = useCallback(
    (batch: string, folder: string) => {
      // The loaded dashboard is the selected batch's; another batch's folder is titled by itself.
      const { dashboard: dash, currentBatch: selected } = live.current;
      const row = batch === selected ? findCaseByFolder(dash?.cases, folder) : undefined;
      open(caseTab(batch, folder, text(row?.name)));
    },
    [open],
  );

  const focus = useCallback(
    (key: string) => {
      if (!live.current.state.entries.some((e) => e.key === key)) return;
      const next = apply({ type: "focus", key });
      select(batchOf(next, key));
    },
    [apply, select],
  );

  const close = useCallback(
    (key: string) => {
      const before = live.current.state;
      const entry = before.entries.find((e) => e.key === key);
      apply({ type: "close", key });
      if (entry?.closable && before.activeKey === key) select(batchOf(before, neighbourTabKey(before.entries, key)));
    },
    [apply, select],
  );

  const setView = useCallback((key: string, view: string) => void apply({ type: "setView", key, view }), [apply]);

  const closeAllForBatch = useCallback(
    (name: string) => {
      const wasActive = batchOf(live.current.state, live.current.state.activeKey) === name;
      apply({ type: "closeAllForBatch", batchName: name });
      if (wasActive) select(null);
    },
    [apply, select],
  );

  const closeOthers = useCallback(
    (key: string) => {
      const next = apply({ type: "closeOthers", key });
      select(batchOf(next, next.activeKey));
    },
    [apply, select],
  );

  const closeRight = useCallback(
    (key: string) => {
      const before = live.current.state.activeKey;
      const next = apply({ type: "closeRight", key });
      if (next.activeKey !== before) select(batchOf(next, next.activeKey));
    },
    [apply, select],
  );

  const value = useMemo<TabsValue>(
    () => ({
      entries: state.entries,
      activeKey: state.activeKey,
      active: state.entries.find((e) => e.key === state.activeKey) ?? state.entries[0],
      openOverview,
      openBatch,
      openCase,
      focus,
      close,
      setView,
      closeAllForBatch,
      closeOthers,
      closeRight,
    }),
    [state, openOverview, openBatch, openCase, focus, close, setView, closeAllForBatch, closeOthers, closeRight],
  );
  return <TabContext.Provider value={value}>{children}</TabContext.Provider>;
}

export function useTabs(): TabsValue {
  const value = useContext(TabContext);
  if (!value) throw new Error("useTabs 须在 TabProvider 内使用");
  return value;
}
