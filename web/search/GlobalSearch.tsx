import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { answerKey, useBatch, useKeyedAnswer, useTabs } from "../app";
import { searchAllCases } from "../app/api";
import {
  SEARCH_DELAY_MS,
  SEARCH_LIMIT,
  hitDetail,
  hitName,
  isSearchShortcut,
  searchAnswerOf,
  type SearchHit,
} from "./searchHits";

const SEARCH_INPUT_ID = "global-search-input";
const NO_HITS: SearchHit[] = [];

/** The top bar's search across every batch: a pause in typing asks the back
 *  end once, a hit opens its case tab. ⌘K / Ctrl+K puts the cursor here. */
export function GlobalSearch() {
  const { openCase } = useTabs();
  const { caseFolderOf } = useBatch();
  const [query, setQuery] = useState("");
  // The text last searched for; null once the field was emptied. Its answer
  // is the box's: an earlier search answering later is never shown, and the
  // last hits stay under 搜索中… while a new search runs.
  const [asked, setAsked] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  // A search's answer opens the list (the first one only then: until it lands there is nothing to show).
  const search = useKeyedAnswer(
    asked === null ? null : answerKey("global-search"),
    () => searchAllCases(asked ?? "", SEARCH_LIMIT).then(searchAnswerOf, () => ({ hits: [], total: 0 })),
    () => setOpen(true),
    asked,
  );
  const hits = search.value?.hits ?? NO_HITS;
  const total = search.value?.total ?? 0;
  const loading = search.loading;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!isSearchShortcut(e)) return;
      e.preventDefault();
      document.getElementById(SEARCH_INPUT_ID)?.focus();
    };
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onPress);
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  function cancelTimer() {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }

  function clearHits() {
    setAsked(null);
    setOpen(false);
  }

  function change(text: string) {
    setQuery(text);
    cancelTimer();
    if (!text.trim()) {
      clearHits();
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      setAsked(text);
    }, SEARCH_DELAY_MS);
  }

  // A hit names the case's data folder; its tab is keyed, and its steps run,
  // by the case folder, so the case is opened under that when it can be found.
  async function openHit(hit: SearchHit) {
    cancelTimer();
    setQuery("");
    clearHits();
    const folder = await caseFolderOf(hit.batch, hit.party_id);
    openCase(hit.batch, folder ?? hit.folder);
  }

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === "Escape") setOpen(false);
    else if (e.key === "Enter" && hits.length > 0) void openHit(hits[0]);
  }

  return (
    <div className="global-search" ref={box}>
      <input
        id={SEARCH_INPUT_ID}
        className="global-search-input"
        type="text"
        placeholder="搜索姓名 / 合同编号 / 文件夹（Ctrl+K）"
        aria-label="搜索案件"
        autoComplete="off"
        value={query}
        onChange={(e) => change(e.target.value)}
        onKeyDown={onKeyDown}
        onFocus={() => hits.length > 0 && setOpen(true)}
      />
      {open && (
        <div className="global-search-drop" role="listbox" aria-label="搜索结果">
          {loading && <div className="global-search-empty">搜索中…</div>}
          {!loading && hits.length === 0 && <div className="global-search-empty">{"未找到「" + query + "」"}</div>}
          {hits.map((hit, i) => (
            <button
              key={i}
              type="button"
              role="option"
              aria-selected={i === 0}
              className="global-search-hit"
              onClick={() => void openHit(hit)}
            >
              <span className="hit-name">{hitName(hit)}</span>
              <span className="hit-batch">{hit.batch}</span>
              <span className="hit-folder" title={hit.folder}>
                {hitDetail(hit)}
              </span>
            </button>
          ))}
          {total > 0 && <div className="global-search-foot">{"共 " + total + " 条命中 · Enter 打开首条"}</div>}
        </div>
      )}
    </div>
  );
}
