import { tableFeatures, useTable, type ColumnDef } from "@tanstack/react-table";
import { useMemo } from "react";
import type { TableRow } from "../batch/types";
import "./table-grid.css";

interface Props {
  rows: TableRow[];
  title: string;
}

const features = tableFeatures({});

/** A cell's text: empty for null or absent, numbers and flags as written. */
export function cellText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** One column per key of the first row, in that row's order. */
export function columnsOf(rows: readonly TableRow[]): ColumnDef<typeof features, TableRow>[] {
  if (rows.length === 0) return [];
  return Object.keys(rows[0]).map((key) => ({
    id: key,
    header: key,
    accessorFn: (row: TableRow) => cellText(row[key]),
  }));
}

/** A read-only table of flat row records. */
export function TableGrid({ rows, title }: Props) {
  // Built again only for another list of rows, so a re-render keeps the model.
  const columns = useMemo(() => columnsOf(rows), [rows]);
  const table = useTable({ features, columns, data: rows });

  if (rows.length === 0) return <div className="empty">无数据（先运行 extract）</div>;
  return (
    <div className="table-grid">
      {title && <div className="table-grid-title">{title + "（" + rows.length + " 行）"}</div>}
      <div className="table-scroll">
        <table>
          <thead>
            {table.getHeaderGroups().map((group) => (
              <tr key={group.id}>
                {group.headers.map((header) => (
                  <th key={header.id}>{header.column.id}</th>
                ))}
              </tr>
            ))}
          </thead>
          <tbody>
            {table.getRowModel().rows.map((row) => (
              <tr key={row.id}>
                {row.getAllCells().map((cell) => (
                  <td key={cell.id} title={String(cell.getValue())}>
                    {String(cell.getValue())}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
