import { Fragment } from "react";
import type { RunLock } from "../app";
import { DOCUMENTS_CATEGORY, fileKey, groupMaterials, keyOf, type ListRow, type Selection } from "./documentRules";
import { RowBox, SelectAllBox } from "./SelectionBoxes";

interface Props {
  rows: ListRow[];
  hasAgents: boolean;
  selection: Selection;
  onSelect: (next: Set<string>) => void;
  /** A flag change runs or the preview loads: the rows' buttons wait. */
  busy: boolean;
  /** A whole-batch run's lock: the run rewrites what a flag change writes. */
  lock: RunLock;
  onOpen: (row: ListRow) => void;
  onFlag: (row: ListRow) => void;
}

const COLUMNS = 6;

/** The case's files grouped by category (文书 by level), each row with its
 *  box, its badges and its upload button. */
export function MaterialTable({ rows, hasAgents, selection, onSelect, busy, lock, onOpen, onFlag }: Props) {
  const rowView = (r: ListRow) => (
    <tr
      key={keyOf(r)}
      className={`ea-row src-${r.source}`}
      data-file={fileKey(r)}
      title="双击打开文件"
      onDoubleClick={() => onOpen(r)}
    >
      <td>
        <RowBox selection={selection} row={r} onChange={onSelect} />
      </td>
      <td>{r.序号}</td>
      <td className="mono">
        <span className={r.不上传 ? "doc-adjust-offline" : undefined}>{r.文件名}</span>
        {r.AI识别 && (
          <span className="badge" title="字典外文件，类型与证明事项由 AI 识别，请人工确认">
            AI
          </span>
        )}
        {r.不上传 && (
          <span className="badge badge-noupload" title="已标记不上传：不进网立上传清单与证据目录，仅本地留存">
            不上传
          </span>
        )}
      </td>
      <td>{r.证明事项}</td>
      <td>
        {r.source === "已调整" ? (
          <span className="badge badge-adjusted" title={`规则 ${r.rule_id}`}>
            已调整
          </span>
        ) : (
          "默认"
        )}
      </td>
      <td>
        <button
          type="button"
          className="btn btn-xs"
          disabled={busy || lock.locked}
          title={lock.title(
            r.不上传
              ? "恢复上传：重新纳入网立上传清单与证据目录"
              : "标记不上传：仅本地留存做资料管理，不进网立上传清单与证据目录（自动重生证据目录）",
          )}
          onClick={() => onFlag(r)}
        >
          {r.不上传 ? "恢复上传" : "不上传"}
        </button>
      </td>
    </tr>
  );
  const none = (key: string) => (
    <tr key={key}>
      <td colSpan={COLUMNS} className="doc-adjust-none">
        暂无
      </td>
    </tr>
  );

  return (
    <table className="doc-adjust-table">
      <thead>
        <tr>
          <th>
            <SelectAllBox selection={selection} rows={rows} onChange={onSelect} />
          </th>
          <th>序号</th>
          <th>文件名</th>
          <th>证明事项</th>
          <th>来源</th>
          <th>上传</th>
        </tr>
      </thead>
      <tbody>
        {groupMaterials(rows, hasAgents).map((g) => (
          <Fragment key={g.category}>
            <tr className="doc-adjust-group" data-group={g.category}>
              <td colSpan={COLUMNS}>{g.rows.length > 0 ? `${g.category}（${g.rows.length}）` : g.category}</td>
            </tr>
            {g.category === DOCUMENTS_CATEGORY && g.levels
              ? g.levels.map((l) => (
                  <Fragment key={l.level}>
                    <tr className="doc-adjust-subgroup">
                      <td colSpan={COLUMNS}>{`${l.level}文书（${l.rows.length}）`}</td>
                    </tr>
                    {l.rows.length > 0 ? l.rows.map(rowView) : none(`none-${l.level}`)}
                  </Fragment>
                ))
              : g.rows.length > 0
                ? g.rows.map(rowView)
                : none(`none-${g.category}`)}
          </Fragment>
        ))}
      </tbody>
    </table>
  );
}
