// Output lines streamed to the page: 200,000 "atom:log" events delivered
// through the real bridge, in batches as the back end's event pump sends them
// (one JSON text per batch, the page free to work in between), to
//   - bare:  a listener that only counts them (the event sink alone);
//   - lines: the line handler as the main layout subscribes it, with the
//            batch state and the console's store behind it, nothing drawn;
//   - page:  the whole main layout, the drawer drawing its last 500 lines.
// No batch is selected, so nothing is written to a console log.
// Run with `npm run bench`; it is not part of the tests. Besides the bench
// table it prints the cost per line of each subject, its ratio to bare, and
// the cost per line of the first and the last tenth of the stream, which must
// not grow as lines pile up. jsdom builds elements far more slowly than a web
// view, and React runs in its development build here: the page's figure is
// an upper bound of what the window spends.
import { act, cleanup, render } from "@testing-library/react";
import { useEffect, type ReactNode } from "react";
import { bench, describe } from "vitest";
import { BatchProvider, ConsoleProvider, TabProvider, useBatch } from "../app";
import { listenAtomLog } from "../app/api";
import { listen } from "../app/bridge";
import { MainLayout } from "../shell/layout/MainLayout";
import { layoutProps } from "../shell/testing/layoutProps";

const LINES = 200_000;

// Outside a test nothing wraps updates in act(): React schedules them as in the window.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

/** What a pipeline run prints: plain lines, and a progress line every 20th. */
function lineAt(i: number): string {
  if (i % 20 === 19) return `PROGRESS {"current":${i},"total":${LINES},"folder":"案件${i % 997}","step":"ocr"}`;
  return `[ocr] 拆分：案件${i % 997}_HT${2023000 + (i % 997)} 第 ${i} 页（批次 基准批次）`;
}

const yieldToPage = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Delivers the lines as the platform's bridge script does, batches of
 *  `group` a task; answers the time of each tenth of the stream in milliseconds. */
async function deliver(group: number): Promise<number[]> {
  const tenths: number[] = [];
  let start = performance.now();
  for (let i = 0; i < LINES;) {
    const end = Math.min(LINES, i + group);
    const events: [string, string][] = [];
    for (; i < end; i++) events.push(["atom:log", lineAt(i)]);
    document.dispatchEvent(new CustomEvent("wrenby:events", { detail: JSON.stringify(events) }));
    await yieldToPage();
    if (i % (LINES / 10) === 0) {
      const now = performance.now();
      tenths.push(now - start);
      start = now;
    }
  }
  return tenths;
}

const LAYOUT_PROPS = layoutProps();

function frame(children: ReactNode) {
  return (
    <ConsoleProvider>
      <BatchProvider root="/root" onSessionDead={() => {}}>
        <TabProvider>{children}</TabProvider>
      </BatchProvider>
    </ConsoleProvider>
  );
}

/** The main layout's subscription, without the layout. */
function LineHandler() {
  const { handleAtomLogLine } = useBatch();
  useEffect(() => {
    const subscription = listenAtomLog(handleAtomLogLine);
    return () => void subscription.then((stop) => stop());
  }, [handleAtomLogLine]);
  return null;
}

function drawerShowsTheEnd(): boolean {
  const shown = document.querySelectorAll(".console-drawer .chat-message");
  const last = shown[shown.length - 1]?.textContent ?? "";
  return shown.length === 500 && last.includes(`第 ${LINES - 2} 页`);
}

async function bare(group: number) {
  let seen = 0;
  const stop = await listen("atom:log", () => {
    seen += 1;
  });
  const tenths = await deliver(group);
  await stop();
  if (seen !== LINES) throw new Error(`the listener saw ${seen} lines`);
  return tenths;
}

async function mounted(tree: ReactNode, group: number, drawn: boolean) {
  const view = render(frame(tree));
  try {
    await act(yieldToPage); // the subscription is made in an effect
    const tenths = await deliver(group);
    // The drawer draws a burst a few times a second: how long after the
    // stream's last line it shows that line is reported on its own.
    const start = performance.now();
    while (drawn && !drawerShowsTheEnd()) {
      if (performance.now() - start > 5000) throw new Error("the drawer is behind the stream");
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    lastDrawn = drawn ? performance.now() - start : null;
    return tenths;
  } finally {
    view.unmount();
    cleanup();
  }
}

const totals = new Map<string, number>();
let lastDrawn: number | null = null;
const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
const perLine = (ms: number, lines: number) => ((ms * 1000) / lines).toFixed(1) + " µs";

function report(subject: string, group: number, tenths: number[]) {
  const total = sum(tenths);
  const key = `${subject}/${group}`;
  totals.set(key, Math.min(totals.get(key) ?? Infinity, total));
  const base = totals.get(`bare/${group}`);
  const ratio = base && subject !== "bare" ? `, ${(total / base).toFixed(2)}× bare` : "";
  const drawnAfter =
    subject === "page" && lastDrawn !== null ? `; the last line drawn ${lastDrawn.toFixed(0)} ms later` : "";
  console.log(
    `${subject}, groups of ${group}: ${total.toFixed(0)} ms, ${perLine(total, LINES)} a line${ratio}; ` +
      `first tenth ${perLine(tenths[0], LINES / 10)}, last tenth ${perLine(tenths[9], LINES / 10)} a line${drawnAfter}`,
  );
}

const OPTIONS = { iterations: 2, warmupIterations: 1, time: 0, warmupTime: 0 };

for (const group of [2000, 100]) {
  describe(`200,000 lines in groups of ${group}`, () => {
    bench("bare listener", async () => report("bare", group, await bare(group)), OPTIONS);
    bench(
      "line handler and console store",
      async () => report("lines", group, await mounted(<LineHandler />, group, false)),
      OPTIONS,
    );
    bench(
      "page with the drawer",
      async () => report("page", group, await mounted(<MainLayout {...LAYOUT_PROPS} />, group, true)),
      OPTIONS,
    );
  });
}
