import { afterEach, describe, expect, it, vi } from "vitest";
import { fake } from "../testing/fakeBridge";
import { createConsoleCore } from "./consoleCore";
import type { ConsoleMessage } from "./types";

vi.mock("../bridge", () => import("../testing/fakeBridge"));

// The list as React keeps it, an update applied as soon as it is made (as
// React does when nothing is pending): each update is recorded by the
// list's length after it.
function consoleOfLines() {
  let list: ConsoleMessage[] = [];
  const updates: number[] = [];
  const core = createConsoleCore(
    (update) => {
      list = typeof update === "function" ? update(list) : update;
      updates.push(list.length);
    },
    () => {},
  );
  const stop = fake.listen("atom:log", (e) => {
    if (e.payload === "CLEAR") core.clear();
    else core.appendMessage("system", e.payload, "log");
  });
  return { core, updates, contents: () => list.map((m) => m.content), stop };
}

afterEach(() => fake.reset());

describe("the lines of a batch of events", () => {
  it.each([
    {
      what: "one update a batch, made once the batch is in, and at once outside a batch",
      batches: [["1", "2", "3"], ["4"]],
      after: ["outside"],
      updates: [3, 4, 5],
      contents: ["1", "2", "3", "4", "outside"],
    },
    {
      what: "a clear in a batch drops the lines before it, not those after it",
      batches: [["1", "CLEAR", "2", "3"]],
      after: [],
      updates: [0, 2],
      contents: ["2", "3"],
    },
  ])("$what", async ({ batches, after, updates, contents }) => {
    const view = consoleOfLines();
    for (const batch of batches) fake.emitBatch(batch.map((line) => ["atom:log", line]));
    for (const line of after) view.core.appendMessage("system", line);
    expect(view.updates).toEqual(updates);
    expect(view.contents()).toEqual(contents);
    await (
      await view.stop
    )();
  });
});
