// One keystroke in the organiser's input, with a conversation that holds a
// plan of 3,000 actions and with an empty one. A message is drawn once, not
// on every keystroke, so the two should cost about the same (at most 1.5×).
// Run with `npm run bench`; it is not part of the tests.
import { act, fireEvent, render } from "@testing-library/react";
import { bench, describe, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { BatchOrganiseChat } from "../organise";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const ACTIONS = Array.from({ length: 3000 }, (_, i) => ({
  case: `P${i}`,
  case_name: `案件${i}`,
  src: `/c/案件${i}/民事起诉状-P${i}.docx`,
  dst: `/o/诉状/案件${i}.docx`,
  status: i % 10 === 0 ? "conflict" : "ok",
  move: i % 7 === 0,
  external: false,
  note: "",
}));

/** A dialog of its own, with the conversation it should hold; answers its text box. */
async function dialog(withPlan: boolean): Promise<HTMLElement> {
  const holder = document.createElement("div");
  document.body.appendChild(holder);
  render(
    <BatchOrganiseChat
      visible
      onClose={() => {}}
      batch="基准批次"
      folders={[]}
      foldersKnown
      batchRunning={false}
      applyOps={async () => []}
      onChanged={() => {}}
    />,
    { container: holder },
  );
  const box = holder.querySelector("textarea")!;
  if (withPlan) {
    fake.on("fileops_chat", {
      ok: true,
      reply: "请确认",
      operations: [{ 域: "文件", type: "归集", target: "诉状", value: "诉状" }],
    });
    fake.on("fileops_plan", { ok: true, actions: ACTIONS });
    fireEvent.change(box, { target: { value: "把全部案件的诉状复制到「诉状」文件夹" } });
    await act(async () => fireEvent.keyDown(box, { key: "Enter" }));
    for (let i = 0; i < 20 && holder.querySelectorAll(".fileops-action").length < ACTIONS.length; i++) {
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
    if (holder.querySelectorAll(".fileops-action").length !== ACTIONS.length) throw new Error("the plan is not drawn");
  }
  return box;
}

const boxes = new Map<string, HTMLElement>();
let n = 0;
async function keystroke(which: string, withPlan: boolean) {
  let box = boxes.get(which);
  if (!box) boxes.set(which, (box = await dialog(withPlan)));
  n += 1;
  act(() => {
    fireEvent.change(box, { target: { value: "只看姓王的".slice(0, (n % 5) + 1) } });
  });
}

describe("a keystroke in the organiser's input", () => {
  bench("empty conversation", () => keystroke("empty", false), { time: 2000 });
  bench("a plan of 3,000 actions", () => keystroke("plan", true), { time: 2000 });
});
