// One keystroke in the 要素信息 chat input of the 案件信息 view, with 1,000
// ticked cases (the 要素信息 and 诉讼案件 grids show 1,000 rows each, 基本信息
// the parties editor) against one ticked case. The filter and the grids must
// not be redone per keystroke, so the two should cost about the same.
// Run with `npm run bench`; it is not part of the tests.
import { act, cleanup, fireEvent } from "@testing-library/react";
import { bench, describe, vi } from "vitest";
import type { CaseRow, TableRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { CaseTablesView } from "../corrections";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const CASES = 1000;
const OUTPUT = "/bench/out";

function dashboard() {
  const cases: CaseRow[] = [];
  const folders: string[] = [];
  const element: TableRow[] = [];
  const lawsuit: TableRow[] = [];
  for (let i = 0; i < CASES; i++) {
    const pid = "P" + String(i).padStart(12, "0");
    const name = "债务人" + String(i).padStart(4, "0");
    cases.push({ name, party_id: pid });
    folders.push(`${name}_HT${2023000 + i}`);
    element.push({
      案件识别码: pid,
      合同编号: "HT" + i,
      借款日期: "2023-01-01",
      借款金额: "10000.00",
      逾期本金: "9000.00",
    });
    lawsuit.push({ 案件识别码: pid, 被告名称: name, 案由: "金融借款合同纠纷", 管辖法院: "某某人民法院" });
  }
  return { cases, folders, tables: { basic: [], element, case: lawsuit } };
}

const board = dashboard();

async function viewWithTicked(count: number) {
  fake
    .on("inspect_dashboard", { cases: board.cases, tables: board.tables })
    .on("list_cases", board.folders)
    .on("list_adjust_rules", { rules: [] })
    .on("load_adjust_history", { messages: [] })
    .on("save_adjust_history", null)
    .on("parties_get", { 原告: [], 被告: [], 代理人: [] });
  const { probe, rerender } = renderInFrame();
  await act(async () => {
    await probe.batch.refresh(OUTPUT);
  });
  await act(async () => probe.batch.setCheckedFolders(new Set(board.folders.slice(0, count))));
  await act(async () =>
    rerender(<CaseTablesView batch="基准批次" partyId={board.cases[0].party_id!} editor={() => <div />} />),
  );
  const input = document.querySelector('[data-testid="table-adjust-element"] .chat-input') as HTMLInputElement;
  const rows = document.querySelectorAll('[data-testid="table-adjust-element"] tbody tr').length;
  if (rows !== count) throw new Error(`the grid shows ${rows} rows, not ${count}`);
  let n = 0;
  return () =>
    act(() => {
      fireEvent.change(input, { target: { value: "把全部案件的借款日期改成" + (n++ % 10) } });
    });
}

// Each view is drawn before its bench (once, for warm-up and run) and taken down after it.
describe("one keystroke in the chat input", () => {
  for (const [label, ticked] of [
    ["1 ticked case", 1],
    ["1,000 ticked cases", CASES],
  ] as const) {
    let keystroke: (() => void) | null = null;
    bench(label, () => keystroke!(), {
      time: 3000,
      setup: async () => {
        keystroke ??= await viewWithTicked(ticked);
      },
      teardown: (_task, mode) => {
        if (mode === "run") cleanup();
      },
    });
  }
});
