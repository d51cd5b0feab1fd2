// The backfill stream: 50,000 "backfill:log" lines delivered through the real
// bridge, in groups as the back end's event pump sends them, to
//   - bare:   a listener registered through the same bridge that drops each line;
//   - dialog: BackfillDialog in "planning" (its plan call never answered),
//             keeping its last 300 lines and drawing them at most once a frame.
// Run with `npm run bench`; it is not part of the tests. Besides the bench
// table it prints the cost per line of each subject and the dialog's ratio to
// bare (the goal is at most 2×). jsdom builds elements far more slowly than a
// web view, and React runs in its development build here: the dialog's figure
// is an upper bound of what the window spends.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { bench, describe } from "vitest";
import { listen } from "../app/bridge";
import { BackfillDialog } from "../corrections";

const LINES = 50_000;
const GROUP = 100;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

function lineAt(i: number): string {
  if (i % 10 === 9) return `PROGRESS {"stage":"vlm","current":${i},"total":${LINES},"label":"SKM_${i}.pdf"}`;
  return `[backfill] SKM_${i}.pdf：匹配首页文本（批次 基准批次）`;
}

const yieldToPage = () => new Promise<void>((resolve) => setImmediate(resolve));

async function deliver(): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < LINES;) {
    const end = Math.min(LINES, i + GROUP);
    const events: [string, string][] = [];
    for (; i < end; i++) events.push(["backfill:log", lineAt(i)]);
    document.dispatchEvent(new CustomEvent("wrenby:events", { detail: JSON.stringify(events) }));
    await yieldToPage();
  }
  return performance.now() - start;
}

// The platform's side of the bridge: the file dialog answers one scan, the
// plan is never answered, so the dialog stays in "planning".
function answerInvokes() {
  const onInvoke = (e: Event) => {
    const msg = JSON.parse(String((e as CustomEvent<string>).detail)) as { id: number; cmd: string };
    if (msg.cmd !== "plugin:dialog|open") return;
    const detail = JSON.stringify({ id: msg.id, ok: true, value: ["/s/SKM_0001.pdf"] });
    document.dispatchEvent(new CustomEvent("wrenby:reply", { detail }));
  };
  document.addEventListener("wrenby:invoke", onInvoke);
  return () => document.removeEventListener("wrenby:invoke", onInvoke);
}

async function bare() {
  let seen = 0;
  const stop = await listen("backfill:log", () => {
    seen += 1;
  });
  const ms = await deliver();
  await stop();
  if (seen !== LINES) throw new Error(`the listener saw ${seen} lines`);
  return ms;
}

async function dialog() {
  const stopAnswering = answerInvokes();
  const view = render(<BackfillDialog visible batch="基准批次" cases={[]} onClose={() => {}} onDone={() => {}} />);
  try {
    await act(yieldToPage);
    fireEvent.click(screen.getByText("选择扫描件…"));
    await act(yieldToPage);
    fireEvent.click(screen.getByText("开始匹配"));
    await act(yieldToPage);
    const ms = await deliver();
    const start = performance.now();
    const last = `SKM_${LINES - 1}.pdf`;
    for (;;) {
      const shown = document.querySelector("[data-testid='backfill-log']")?.textContent?.split("\n") ?? [];
      if (shown.length === 300 && shown[299].includes(last)) break;
      if (performance.now() - start > 5000) throw new Error("the log is behind the stream");
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    return ms;
  } finally {
    view.unmount();
    cleanup();
    stopAnswering();
  }
}

const best = new Map<string, number>();
function report(subject: string, ms: number) {
  best.set(subject, Math.min(best.get(subject) ?? Infinity, ms));
  const base = best.get("bare");
  const ratio = base && subject !== "bare" ? `, ${(ms / base).toFixed(2)}× bare` : "";
  console.log(`${subject}: ${ms.toFixed(0)} ms, ${((ms * 1000) / LINES).toFixed(1)} µs a line${ratio}`);
}

const OPTIONS = { iterations: 3, warmupIterations: 1, time: 0, warmupTime: 0 };

describe(`50,000 backfill lines in groups of ${GROUP}`, () => {
  bench("bare listener", async () => report("bare", await bare()), OPTIONS);
  bench("dialog in planning", async () => report("dialog", await dialog()), OPTIONS);
});
