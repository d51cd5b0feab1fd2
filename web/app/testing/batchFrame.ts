import { act } from "@testing-library/react";
import type { BatchRecord } from "../batch/types";
import { fake, type Args } from "./fakeBridge";
import { renderInFrame } from "./frame";
import { settle } from "./until";

export const BATCH_A: BatchRecord = { name: "A", output_dir: "/out/A", cases_dir: "/cases/A" };
export const BATCH_B: BatchRecord = { name: "B", output_dir: "/out/B", cases_dir: "/cases/B" };

/** The calls a signed-in frame makes on opening a batch, its dashboard answered by `dashboard`. */
export function answerBatchCalls(dashboard: (a: Args) => unknown) {
  fake
    .on("account_status", { ok: true, logged_in: true })
    .on("inspect_dashboard", dashboard)
    .on("list_cases", (a: Args) => [String(a.casesDir) + "/001"])
    .on("pipeline_run_record", null)
    .on("console_tail", [])
    .on("console_append", null);
}

/** A frame with batches A and B listed and `name` opened, its calls so far forgotten. */
export async function inBatch(name = "A") {
  const frame = renderInFrame();
  act(() => frame.probe.batch.setBatches([BATCH_A, BATCH_B]));
  act(() => frame.probe.tabs.openBatch(name));
  await settle();
  fake.calls.length = 0;
  return frame;
}
