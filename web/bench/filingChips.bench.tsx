// A redraw of the sidebar's case list after a dashboard reload (as on every
// PROGRESS line of a filing run), 5,000 cases with filing records against the
// same list without them: the chips and action blocks should cost at most half
// again. Run with `npx vitest bench --run bench/filingChips.bench.tsx`.
import { act, cleanup } from "@testing-library/react";
import { afterAll, bench, describe, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { CaseList } from "../cases";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const N = 5000;
const RECORDS: ((i: number) => unknown)[] = [
  () => ({ stage: "上传材料", stage_at: new Date().toISOString(), site_status: "待提交", site_case_id: "S1" }),
  () => "preview_wait",
  () => ({ status: "submitted", site_status: "审查中" }),
  () => ({ site_status: "已受理" }),
  () => ({ status: "wizard_failed" }),
  () => ({ site_case_id: "S2" }),
  () => ({ site_status: "补正中" }),
  () => undefined,
];

function batchOf(withRecords: boolean) {
  const cases: CaseRow[] = [];
  const folders: string[] = [];
  for (let i = 0; i < N; i++) {
    const name = "某" + i;
    const row: CaseRow = { name, party_id: "P" + String(i).padStart(8, "0"), has_index: true, has_checks: true };
    if (withRecords) row.court_filing = RECORDS[i % RECORDS.length](i);
    cases.push(row);
    folders.push(`${String(i + 1).padStart(5, "0")}_${name}`);
  }
  return { cases, folders };
}

/** A reload hands the list new row objects with the same content. */
const reloaded = (cases: CaseRow[]) => cases.map((row) => ({ ...row }));

function mounted(withRecords: boolean) {
  const { cases, folders } = batchOf(withRecords);
  const list = (rows: CaseRow[]) => (
    <CaseList
      folders={folders}
      cases={rows}
      selectedFolder={null}
      onSelect={() => {}}
      hasBatch
      batch="基准批次"
      checkedFolders={new Set()}
      onCheckedChange={() => {}}
      onChanged={() => {}}
    />
  );
  const frame = renderInFrame(list(cases));
  return () => act(() => frame.rerender(list(reloaded(cases))));
}

describe("case list, redraw after a dashboard reload", () => {
  fake.on("caselist_list_aliases", { aliases: {} });
  const without = mounted(false);
  const withRecords = mounted(true);
  afterAll(() => cleanup());
  bench("5000 cases without filing records", () => without(), { time: 2000 });
  bench("5000 cases with filing records", () => withRecords(), { time: 2000 });
});
