import { allSelected, keyOf, toggled, toggledAll, type ListRow, type Selection } from "./documentRules";

interface Props {
  selection: Selection;
  onChange: (next: Set<string>) => void;
}

/** The header box of a list with ticked rows: ticks all, or none when all are. */
export function SelectAllBox({ selection, rows, onChange }: Props & { rows: readonly ListRow[] }) {
  return (
    <input
      type="checkbox"
      aria-label="全选"
      checked={allSelected(selection, rows)}
      onChange={() => onChange(toggledAll(selection, rows))}
    />
  );
}

/** A row's own box, named by its file. */
export function RowBox({ selection, row, onChange }: Props & { row: ListRow }) {
  return (
    <input
      type="checkbox"
      aria-label={`选择 ${row.文件名}`}
      checked={selection.has(keyOf(row))}
      onChange={() => onChange(toggled(selection, keyOf(row)))}
    />
  );
}
