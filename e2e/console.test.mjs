// The console drawer as a user types into it: help, a chat line, switching
// batch, the steps of the open case by slash command, closing and opening
// the drawer, and clearing it; and a batch's stored log coming into the empty console.
import { test } from "node:test";
import assert from "node:assert/strict";
import { artifactPath } from "./lib/artifacts.mjs";
import {
  clickButton,
  consoleLines,
  invokeOk,
  openSampleBatch,
  settle,
  textOf,
  waitConsoleLine,
  waitText,
  watchReplies,
} from "./lib/page.mjs";
import { startSignedIn } from "./lib/start.mjs";

const BATCH = "示例批次";
const CASE = "李四_HT2023002";
const ENTER = "\uE007";
// The newest rows of a long list drawn into the empty console, drawn before the older ones.
const FIRST_ROWS = 12;

async function send(app, text) {
  const input = await app.find(".console-drawer .chat-input");
  await app.type(input, text);
  await app.cmd("POST", `/element/${input}/value`, { text: ENTER });
  await settle(app);
}

// The console lines after the first `from`.
async function linesSince(app, from) {
  return (await consoleLines(app)).slice(from);
}

const stepDone = (app, key) =>
  app.waitFor(() => app.execute(`return !!document.querySelector('.case-step[data-step="${key}"] .badge-ok');`), {
    what: `the done mark of ${key}`,
    timeout: 20000,
  });

test("slash commands in the console drawer switch batch and run the open case", async () => {
  const app = await startSignedIn();
  try {
    assert.equal(await textOf(app, ".console-drawer-ctx"), "全局");

    // Help and a line that is not a command.
    await send(app, "/help");
    const help = await waitConsoleLine(app, (l) => l.startsWith("可用命令："), "the help text");
    assert.match(help, /\/runall \[limit\]\s+— 一键运行当前批次全部案件（可限数量）/);
    await send(app, "你好");
    await waitConsoleLine(
      app,
      (l) => l.startsWith("当前仅支持斜杠命令，自然语言 Agent 将在 V2 上线。"),
      "the chat answer",
    );
    await send(app, "/nope");
    await waitConsoleLine(
      app,
      (l) => l === "未知命令 /nope。自然语言 Agent 尚未支持（V2 规划），请使用 /help。",
      "the unknown-command line",
    );

    // A batch by name: selected, its cases in the sidebar, the console follows it.
    await send(app, "/batch 无此批次");
    await waitConsoleLine(app, (l) => l === "批次「无此批次」不存在", "the unknown batch");
    // The console then shows the batch's own log, read once it switched, and
    // after it what was said since the switch: the switch line, which stays.
    const tails = await watchReplies(app, "console_tail");
    await send(app, `/batch ${BATCH}`);
    await waitText(app, ".case-list-title", (t) => t === "案件（4）", "the cases of the sample batch");
    await waitText(app, ".console-drawer-ctx", (t) => t === BATCH, "the console of the batch");
    const [tail] = await app.waitFor(async () => ((await tails()).length === 1 ? tails() : null), {
      what: "the batch's log read",
    });
    assert.deepEqual(tail.value, [], "the batch has no console log yet");
    const switched = `已切换到批次：${BATCH}`;
    await app.waitFor(async () => JSON.stringify(await consoleLines(app)) === JSON.stringify([switched]), {
      what: "the batch's empty log in view, with the switch line after it",
    });

    // The open case: /ocr needs its identifier first, /extract gives it.
    await app.click(await app.find(`.case-row[data-folder="${CASE}"] .case-row-label`));
    await app.waitForElement('[data-testid="case-pipeline"]');
    let from = (await consoleLines(app)).length;
    await send(app, "/ocr");
    await waitConsoleLine(app, (l) => l === "当前案件尚无案件识别码，请先运行 /extract", "the missing identifier");
    await send(app, "/extract");
    await waitConsoleLine(app, (l) => l === `开始运行 /extract：${CASE}`, "the extract start");
    await stepDone(app, "extract");
    await waitConsoleLine(
      app,
      (l) => l.startsWith("[run] ") && l.includes("-m atoms.extract "),
      "the extract run line",
    );
    // The input takes text again once the step has ended.
    await app.waitFor(async () => !(await textOf(app, ".console-drawer .badge-running")), { what: "the step to end" });
    await send(app, "/ocr");
    await waitConsoleLine(app, (l) => l === "开始运行 /ocr", "the ocr start");
    await stepDone(app, "ocr");
    const lines = await linesSince(app, from);
    assert.ok(lines.includes("/ocr") && lines.includes("/extract"), "what the user typed is echoed");
    await app.screenshot(artifactPath("console-slash-commands.png"));

    // Closed, the drawer keeps only its header; opened again, its lines are there.
    await app.click(await app.find(".console-drawer-header"));
    await app.waitFor(async () => (await app.findAll(".console-drawer .chat-input")).length === 0, {
      what: "the drawer to close",
    });
    assert.equal(await textOf(app, ".console-drawer-caret"), "▸");
    await app.click(await app.find(".console-drawer-header"));
    await waitConsoleLine(app, (l) => l === "开始运行 /ocr", "the lines after opening again");

    // 清空 empties the batch's console.
    await clickButton(app, "清空", { within: ".console-drawer" });
    await app.waitFor(async () => (await consoleLines(app)).length === 0, { what: "an empty console" });
  } finally {
    await app.close();
  }
});

test("a batch's stored log fills the empty console newest first, and ends up whole and in order", async () => {
  const app = await startSignedIn();
  try {
    const stored = Array.from({ length: 150 }, (_, i) => ({
      ts: 1765000000000 + i,
      role: "system",
      variant: "default",
      content: `存储的第 ${i} 行`,
    }));
    await invokeOk(app, "console_append", { batch: BATCH, linesJson: JSON.stringify(stored) });
    // The stored rows the console shows in its first draw of them.
    await app.execute(`
      window.__firstStored = null;
      const stored = () => [...document.querySelectorAll(".console-drawer .chat-message .chat-content")]
        .map((e) => e.textContent).filter((t) => t.startsWith("存储的第 "));
      const seen = new MutationObserver(() => {
        const rows = stored();
        if (rows.length === 0) return;
        window.__firstStored = rows;
        seen.disconnect();
      });
      seen.observe(document.body, { childList: true, subtree: true });`);
    await openSampleBatch(app);
    // The log is read once the console follows the batch; each read waits until the list is drawn whole.
    const storedLines = async () => (await consoleLines(app)).filter((l) => l.startsWith("存储的第 "));
    await app.waitFor(async () => (await storedLines()).length > 0, { what: "the batch's stored log in view" });
    assert.deepEqual(
      await storedLines(),
      stored.map((l) => l.content),
    );
    const first = await app.execute("return window.__firstStored;");
    assert.deepEqual(
      first,
      stored.slice(-FIRST_ROWS).map((l) => l.content),
      `the newest ${FIRST_ROWS} come first`,
    );
  } finally {
    await app.close();
  }
});

test("a fast stream of output lines shows its newest rows as it comes, and the last 500 once it pauses", async () => {
  const app = await startSignedIn();
  try {
    // 900 output lines in batches of 30 every 100 ms, handed to the page as
    // the back end hands a run's lines over; every draw of the list meanwhile.
    const draws = await app.executeAsync(`
      const [done] = arguments;
      const list = document.querySelector('[data-testid="console-list"]');
      const draws = [];
      const seen = new MutationObserver(() => {
        const rows = [...list.querySelectorAll(".chat-message .chat-content")].map((e) => e.textContent);
        draws.push({ rows, busy: list.getAttribute("aria-busy") });
      });
      seen.observe(list, { childList: true, subtree: true });
      let i = 0;
      const next = () => {
        const events = [];
        for (const end = i + 30; i < end; i++) events.push(["atom:log", "流第 " + i + " 行"]);
        document.dispatchEvent(new CustomEvent("wrenby:events", { detail: JSON.stringify(events) }));
        if (i < 900) return setTimeout(next, 100);
        seen.disconnect();
        done(draws);
      };
      next();`);
    const lineNo = (t) => Number(/^流第 (\d+) 行$/.exec(t)?.[1] ?? NaN);
    // A draw that came with hundreds of new lines: their newest 40, in order, the rest to come.
    const partial = draws.find((d) => d.busy === "true" && d.rows.length === 40 && lineNo(d.rows[39]) >= 100);
    assert.ok(partial, `a draw of the newest 40 lines only, among ${draws.map((d) => d.rows.length).join(", ")}`);
    const last = lineNo(partial.rows[39]);
    assert.deepEqual(
      partial.rows,
      Array.from({ length: 40 }, (_, k) => `流第 ${last - 39 + k} 行`),
    );
    // Once the stream pauses the older rows come above them: the last 500 in order.
    await app.waitFor(async () => (await consoleLines(app)).at(-1) === "流第 899 行", { what: "the last line" });
    assert.deepEqual(
      await consoleLines(app),
      Array.from({ length: 500 }, (_, k) => `流第 ${400 + k} 行`),
    );
  } finally {
    await app.close();
  }
});
