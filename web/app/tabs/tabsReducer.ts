export type TabKind = "overview" | "batch" | "case";

export interface TabEntry {
  key: string;
  kind: TabKind;
  title: string;
  subtitle?: string;
  batchName: string | null;
  folder?: string;
  closable: boolean;
  /** The view shown inside the tab; only the case workspace reads and changes it. */
  activeView: string;
}

export interface TabState {
  entries: TabEntry[];
  activeKey: string;
}

export type TabAction =
  | { type: "open"; entry: TabEntry }
  | { type: "focus"; key: string }
  | { type: "close"; key: string }
  | { type: "setView"; key: string; view: string }
  | { type: "closeAllForBatch"; batchName: string }
  | { type: "closeOthers"; key: string }
  | { type: "closeRight"; key: string };

export const OVERVIEW_KEY = "overview";

export const OVERVIEW_TAB: TabEntry = {
  key: OVERVIEW_KEY,
  kind: "overview",
  title: "总览",
  batchName: null,
  closable: false,
  activeView: "pipeline",
};

export const initialTabs: TabState = { entries: [OVERVIEW_TAB], activeKey: OVERVIEW_KEY };

// Keys are JSON texts of the names, so a batch or folder holding ":" cannot
// make two tabs share a key. Nothing stores them.
export function batchTabKey(batch: string): string {
  return "batch:" + JSON.stringify(batch);
}

export function caseTabKey(batch: string, folder: string): string {
  return "case:" + JSON.stringify([batch, folder]);
}

export function batchTab(batch: string): TabEntry {
  return {
    key: batchTabKey(batch),
    kind: "batch",
    title: batch,
    batchName: batch,
    closable: true,
    activeView: "pipeline",
  };
}

export function caseTab(batch: string, folder: string, title: string): TabEntry {
  return {
    key: caseTabKey(batch, folder),
    kind: "case",
    title: title || folder,
    subtitle: batch,
    batchName: batch,
    folder,
    closable: true,
    activeView: "pipeline",
  };
}

/** The tab that becomes active when the active tab `key` closes: its right
 *  neighbour, else its left one, else the overview. */
export function neighbourTabKey(entries: readonly TabEntry[], key: string): string {
  const i = entries.findIndex((e) => e.key === key);
  if (i < 0) return OVERVIEW_KEY;
  return entries[i + 1]?.key ?? entries[i - 1]?.key ?? OVERVIEW_KEY;
}

function keepActive(state: TabState, entries: TabEntry[], fallback: string): TabState {
  const activeKey = entries.some((e) => e.key === state.activeKey) ? state.activeKey : fallback;
  return { entries, activeKey };
}

export function tabsReducer(state: TabState, action: TabAction): TabState {
  switch (action.type) {
    case "open": {
      if (state.entries.some((e) => e.key === action.entry.key)) return { ...state, activeKey: action.entry.key };
      return { entries: [...state.entries, action.entry], activeKey: action.entry.key };
    }
    case "focus":
      return state.entries.some((e) => e.key === action.key) ? { ...state, activeKey: action.key } : state;
    case "close": {
      const entry = state.entries.find((e) => e.key === action.key);
      if (!entry || !entry.closable) return state;
      const entries = state.entries.filter((e) => e.key !== action.key);
      const activeKey = state.activeKey === action.key ? neighbourTabKey(state.entries, action.key) : state.activeKey;
      return { entries, activeKey };
    }
    case "setView":
      return {
        ...state,
        entries: state.entries.map((e) => (e.key === action.key ? { ...e, activeView: action.view } : e)),
      };
    case "closeAllForBatch": {
      const entries = state.entries.filter((e) => !e.closable || e.batchName !== action.batchName);
      return keepActive(state, entries, OVERVIEW_KEY);
    }
    case "closeOthers": {
      const entries = state.entries.filter((e) => !e.closable || e.key === action.key);
      return { entries, activeKey: action.key };
    }
    case "closeRight": {
      const at = state.entries.findIndex((e) => e.key === action.key);
      if (at < 0) return state;
      const entries = state.entries.filter((e, i) => i <= at || !e.closable);
      return keepActive(state, entries, action.key);
    }
  }
}
