import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { caseMatcher, useBatch, type CaseRow } from "../app";
import { useFilingRowControl, type FilingRowControl } from "../filing";
import { OrganiseButton } from "../organise";
import { useAliases } from "./aliases";
import {
  memoJoin,
  toggleAllVisible,
  toggleOne,
  visibleFolders,
  type SearchFilter,
  type SortOrder,
} from "./caseListRules";
import { CaseListRow } from "./CaseListRow";
import { useApplyOps } from "./useApplyOps";
import { useRowWindow } from "./useRowWindow";

export interface CaseListProps {
  folders: string[];
  cases: CaseRow[];
  selectedFolder: string | null;
  onSelect: (folder: string) => void;
  hasBatch: boolean;
  batch: string | null;
  checkedFolders: Set<string>;
  /** Without it the list has no check boxes. */
  onCheckedChange?: (folders: Set<string>) => void;
  /** Opens the onboarding wizard; the "接入资产包" button is shown only with it. */
  onOpenOnboard?: () => void;
  /** Called after the organiser chat changed the case folders. */
  onChanged: () => void;
}

/** The case folders of the selected batch, joined to their dashboard rows:
 *  opening a case, ticking cases for runs, searching and sorting. */
export function CaseList(props: CaseListProps) {
  const { batch, hasBatch, checkedFolders, onCheckedChange } = props;
  const folders = useFilled(props.folders);
  const cases = useFilled(props.cases);
  const { setVisibleFolders, loadingBatch, batchRunning } = useBatch();
  // Until its folders are first listed (and drawn), a batch without rows may yet have some.
  const filling = folders.length === 0 && props.folders.length > 0;
  const loading = hasBatch && batch !== null && (loadingBatch === batch || filling);
  const [view, setView] = useState<{ batch: string | null; filter: SearchFilter | null; sort: SortOrder | null }>({
    batch,
    filter: null,
    sort: null,
  });
  // Another batch starts without the previous one's filter and sort.
  const { filter, sort } = view.batch === batch ? view : { filter: null, sort: null };
  const [aliases, setAliases] = useAliases(batch);

  const join = useMemo(() => memoJoin(caseMatcher(cases)), [cases]);
  const visible = useMemo(() => visibleFolders(folders, join, filter, sort), [folders, join, filter, sort]);

  useEffect(() => setVisibleFolders(visible), [visible, setVisibleFolders]);

  const allChecked = visible.length > 0 && visible.every((f) => checkedFolders.has(f));
  const counted = visible.length === folders.length ? `${visible.length}` : `${visible.length}/${folders.length}`;
  const applyOps = useApplyOps({
    batch,
    folders,
    join,
    setFilter: (next) => setView((v) => ({ batch, filter: next, sort: v.batch === batch ? v.sort : null })),
    setSort: (next) => setView((v) => ({ batch, filter: v.batch === batch ? v.filter : null, sort: next })),
    setAliases,
  });
  const filing = useFilingRowControl(batch, props.onChanged);
  const clearFilter = () => setView({ batch, filter: null, sort });
  const clearSort = () => setView({ batch, filter, sort: null });

  return (
    <div className="case-list" data-testid="case-list">
      <div className="case-list-header">
        {hasBatch && onCheckedChange && visible.length > 0 && (
          <input
            type="checkbox"
            className="case-list-all"
            title="全选/取消全选当前列表"
            aria-label="全选/取消全选当前列表"
            checked={allChecked}
            onChange={() => onCheckedChange(toggleAllVisible(checkedFolders, visible))}
          />
        )}
        <span className="case-list-title">{`案件（${counted}）`}</span>
        {checkedFolders.size > 0 && (
          <span className="case-list-checked" title="已勾选案件数（用于子集执行）">
            ✓{checkedFolders.size}
          </span>
        )}
      </div>
      {hasBatch && batch && (
        <OrganiseButton
          batch={batch}
          folders={folders}
          foldersKnown={!loading}
          batchRunning={batchRunning}
          cases={cases}
          applyOps={applyOps}
          onChanged={props.onChanged}
        />
      )}
      {hasBatch && (filter || sort) && (
        <div className="case-list-chips">
          {filter && (
            <span className="case-list-chip">
              🔍 {filter.query}
              <button type="button" title="点击移除搜索" onClick={clearFilter}>
                ×
              </button>
            </span>
          )}
          {sort && (
            <span className="case-list-chip">
              排序:{sort.key}
              {sort.order === "降序" ? "↓" : "↑"}
              <button type="button" title="点击移除排序" onClick={clearSort}>
                ×
              </button>
            </span>
          )}
        </div>
      )}
      {!hasBatch ? (
        <div className="case-list-empty">
          未选择批次（全局配置模式）
          <br />
          不展示案件；请先选择或接入资产包
          {props.onOpenOnboard && (
            <button type="button" className="btn btn-primary case-list-onboard" onClick={props.onOpenOnboard}>
              接入资产包
            </button>
          )}
        </div>
      ) : visible.length === 0 ? (
        <div className="case-list-empty">
          {filter?.query ? `没有匹配「${filter.query}」的案件` : loading ? "加载中…" : "该批次暂无案件目录"}
        </div>
      ) : (
        <CaseRows {...props} visible={visible} join={join} aliases={aliases} filing={filing} />
      )}
    </div>
  );
}

/** `value`, emptied at once but filled in a render of its own: the view
 *  around the list draws first, and then the list is drawn with what came,
 *  in slices the page's other work runs between. A batch's 10,000 folders
 *  and cases, joined and their first rows drawn in the task that brought
 *  them, held the page for 40-70 ms. */
function useFilled<T extends readonly unknown[]>(value: T): T {
  const deferred = useDeferredValue(value);
  return value.length === 0 ? value : deferred;
}

interface RowsProps extends CaseListProps {
  visible: string[];
  join: (folder: string) => CaseRow | undefined;
  aliases: Record<string, string>;
  filing: FilingRowControl;
}

/** The rows on screen, after a spacer for those above them, in a box as
 *  tall as all the rows. */
function CaseRows({
  visible,
  join,
  aliases,
  selectedFolder,
  onSelect,
  checkedFolders,
  onCheckedChange,
  filing,
}: RowsProps) {
  const box = useRef<HTMLDivElement | null>(null);
  const { first, last, top, height, onScroll } = useRowWindow(box, visible.length);
  const toggle = useCallback(
    (folder: string) => onCheckedChange?.(toggleOne(checkedFolders, folder)),
    [checkedFolders, onCheckedChange],
  );
  return (
    <div className="case-list-body" ref={box} onScroll={onScroll}>
      <div className="case-list-rows" role="list" style={{ height }}>
        <div style={{ height: top }} aria-hidden="true" />
        {visible.slice(first, last).map((folder) => (
          <CaseListRow
            key={folder}
            folder={folder}
            row={join(folder)}
            alias={aliases[folder]}
            selected={folder === selectedFolder}
            checked={checkedFolders.has(folder)}
            onSelect={onSelect}
            filing={filing}
            onToggle={onCheckedChange && toggle}
          />
        ))}
      </div>
    </div>
  );
}
