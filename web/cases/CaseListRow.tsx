import { memo } from "react";
import type { CaseRow } from "../app";
import { FilingChip, FilingRowActions, type FilingRowControl } from "../filing";
import { ROW_HEIGHT } from "./useRowWindow";

export interface CaseListRowProps {
  folder: string;
  row: CaseRow | undefined;
  alias: string | undefined;
  selected: boolean;
  checked: boolean;
  onSelect: (folder: string) => void;
  /** One control for every row, changed only when what the filing buttons show changes. */
  filing: FilingRowControl;
  /** Without it the row has no check box. */
  onToggle?: (folder: string) => void;
}

/** One case folder of the list. Its inputs keep their identity while its
 *  content stays the same, so a scroll step draws only the rows it brings in. */
export const CaseListRow = memo(function CaseListRow(props: CaseListRowProps) {
  const { folder, row, alias, selected, checked, onSelect, filing, onToggle } = props;
  return (
    <div
      className={"case-row" + (selected ? " selected" : "")}
      role="listitem"
      style={{ height: ROW_HEIGHT }}
      data-folder={folder}
      tabIndex={0}
      onClick={() => onSelect(folder)}
      onKeyDown={(e) => {
        // Enter on the row itself; its check box and buttons keep their own keys.
        if (e.key === "Enter" && e.target === e.currentTarget) onSelect(folder);
      }}
    >
      {onToggle && (
        <input
          type="checkbox"
          className="case-row-check"
          aria-label={"勾选 " + folder}
          checked={checked}
          onClick={(e) => e.stopPropagation()}
          onChange={() => onToggle(folder)}
        />
      )}
      <span className="case-row-label" title={alias ? "原名：" + folder : folder}>
        {alias || folder}
      </span>
      {row ? (
        <span className="case-row-status">
          <span className={"dot" + (row.has_index === true ? " ok" : "")} title="已拆分" />
          <span className={"dot" + (row.has_docx === true ? " ok" : "")} title="已生成起诉状" />
          <FilingChip row={row} />
        </span>
      ) : (
        <span className="case-row-unmerged">未合帙</span>
      )}
      {row && <FilingRowActions folder={folder} row={row} control={filing} />}
    </div>
  );
});
