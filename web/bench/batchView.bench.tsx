// The batch view of a 10,000-case batch: drawn with its dashboard loaded, and
// drawn again when every case is ticked. Run with `npm run bench`; it is not
// part of the tests.
import { act, cleanup } from "@testing-library/react";
import { bench, describe, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { until } from "../app/testing/until";
import { BatchView } from "../batches";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const N = 10000;
const cases: CaseRow[] = [];
const folders: string[] = [];
for (let i = 0; i < N; i++) {
  const name = "张某" + i;
  cases.push({ name, party_id: "P" + String(i).padStart(12, "0"), has_index: true, has_docx: i % 2 === 0 });
  folders.push(`${String(i + 1).padStart(5, "0")}_${name}_HT${2023000 + i}`);
}
const allTicked = new Set(folders);

async function shown() {
  fake
    .on("batch_progress_stats", { case_count: N, steps: { extract: N, ocr: N } })
    .on("inspect_dashboard", { cases })
    .on("list_cases", folders)
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null);
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches([{ name: "基准批次", output_dir: "/o", cases_dir: "/c" }]));
  act(() => frame.probe.tabs.openBatch("基准批次"));
  frame.rerender(<BatchView entry={frame.probe.tabs.active} onOpenFilingSettings={() => {}} />);
  await until(() => {
    if (frame.probe.batch.folders.length !== N) throw new Error("not loaded yet");
  });
  return frame;
}

describe("batch view, 10,000 cases", () => {
  bench(
    "open and load",
    async () => {
      const { view } = await shown();
      view.unmount();
      cleanup();
    },
    { time: 3000 },
  );
  bench(
    "tick every case, then none",
    async () => {
      const { probe, view } = await shown();
      act(() => probe.batch.setCheckedFolders(allTicked));
      act(() => probe.batch.setCheckedFolders(new Set()));
      view.unmount();
      cleanup();
    },
    { time: 3000, iterations: 2 },
  );
});
