import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useBatch, useTabs } from "../app";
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

/** The top bar's search across every batch: a pause in typing asks the back
 *  end once, a hit opens its case tab. ⌘K / Ctrl+K puts the cursor here. */
export function GlobalSearch() {
  const { openCase } = useTabs();
  const { caseFolderOf } = useBatch();
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [total, setTotal] = useState(0);
  const [open, setOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The text in the field now: an answer for any other text is dropped.
  const typed = useRef("");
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
    setHits([]);
    setTotal(0);
    setOpen(false);
    setLoading(false);
  }

  async function search(text: string) {
    timer.current = null;
    setLoading(true);
    let answer;
    try {
      answer = searchAnswerOf(await searchAllCases(text, SEARCH_LIMIT));
    } catch {
      answer = { hits: [], total: 0 };
    }
    if (typed.current !== text) return;
    setHits(answer.hits);
    setTotal(answer.total);
    setOpen(true);
    setLoading(false);
  }

  function change(text: string) {
    setQuery(text);
    typed.current = text;
    cancelTimer();
    if (!text.trim()) {
      clearHits();
      return;
    }
    timer.current = setTimeout(() => void search(text), SEARCH_DELAY_MS);
  }

  // A hit names the case's data folder; its tab is keyed, and its steps run,
  // by the case folder, so the case is opened under that when it can be found.
  async function openHit(hit: SearchHit) {
    cancelTimer();
    setQuery("");
    typed.current = "";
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
