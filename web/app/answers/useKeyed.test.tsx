import { act, render } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { settle } from "../testing/until";
import { AnswersProvider } from "./AnswersProvider";
import { AnswerStore, answerKey } from "./answerStore";
import { useFreshLoad, useKeyedLoad, useKeyedState, type KeyedLoad } from "./useKeyed";

/** The asks made, in order, each with the subject it was made for. */
interface Ask {
  subject: string;
  resolve: (value: string) => void;
  reject: (error: string) => void;
}

type Step =
  | { show: string | null }
  | { answer: number; with: string }
  | { refuse: number }
  | { reload: true }
  | { hide: true }
  | { expect: { value: string | undefined; loading: boolean; asks?: string[] } };

function harness() {
  const asks: Ask[] = [];
  const probe: { load?: KeyedLoad<string> } = {};
  function View({ subject }: { subject: string | null }) {
    probe.load = useKeyedLoad(subject === null ? null : answerKey("t", subject), () => {
      return new Promise<string>((resolve, reject) => asks.push({ subject: subject ?? "", resolve, reject }));
    });
    return null;
  }
  return { asks, probe, View };
}

const CASES: [string, Step[]][] = [
  [
    "late: an answer for a subject left meanwhile is kept for it and never shown for the new one",
    [
      { show: "A" },
      { show: "B" },
      { answer: 0, with: "a" },
      { expect: { value: undefined, loading: true, asks: ["A", "B"] } },
      { answer: 1, with: "b" },
      { expect: { value: "b", loading: false } },
      { show: "A" },
      { expect: { value: "a", loading: true, asks: ["A", "B", "A"] } },
    ],
  ],
  [
    "late: an answer that lands while no view shows its subject is there when it is shown again",
    [
      { show: "A" },
      { hide: true },
      { answer: 0, with: "a" },
      { show: "A" },
      { expect: { value: "a", loading: true } },
      { answer: 1, with: "a2" },
      { expect: { value: "a2", loading: false } },
    ],
  ],
  [
    "stale: of two asks of one subject only the later one's answer counts, whichever lands first",
    [
      { show: "A" },
      { reload: true },
      { answer: 0, with: "old" },
      { expect: { value: undefined, loading: true, asks: ["A", "A"] } },
      { answer: 1, with: "new" },
      { expect: { value: "new", loading: false } },
    ],
  ],
  [
    "stale: an earlier ask landing after the later one changes nothing",
    [
      { show: "A" },
      { reload: true },
      { answer: 1, with: "new" },
      { answer: 0, with: "old" },
      { expect: { value: "new", loading: false } },
    ],
  ],
  [
    "repeated: a subject shown again shows what it was answered and asks once more",
    [
      { show: "A" },
      { answer: 0, with: "a1" },
      { show: "B" },
      { answer: 1, with: "b1" },
      { show: "A" },
      { expect: { value: "a1", loading: true, asks: ["A", "B", "A"] } },
      { answer: 2, with: "a2" },
      { show: "B" },
      { expect: { value: "b1", loading: true } },
      { show: "A" },
      { expect: { value: "a2", loading: true, asks: ["A", "B", "A", "B", "A"] } },
    ],
  ],
  [
    "a refused ask keeps the last answer and ends the loading",
    [
      { show: "A" },
      { answer: 0, with: "a" },
      { reload: true },
      { refuse: 1 },
      { expect: { value: "a", loading: false } },
    ],
  ],
  [
    "no subject: nothing is asked or shown",
    [{ show: null }, { expect: { value: undefined, loading: false, asks: [] } }],
  ],
];

describe("useKeyedLoad", () => {
  test.each(CASES)("%s", async (_what, steps) => {
    const { asks, probe, View } = harness();
    const store = new AnswerStore();
    let shown: string | null | undefined;
    const view = render(<div />);
    const draw = () =>
      view.rerender(
        <AnswersProvider store={store}>{shown === undefined ? null : <View subject={shown} />}</AnswersProvider>,
      );
    for (const step of steps) {
      if ("show" in step) {
        shown = step.show;
        draw();
      } else if ("hide" in step) {
        shown = undefined;
        draw();
      } else if ("reload" in step) {
        act(() => probe.load?.reload());
      } else if ("answer" in step) {
        await act(async () => asks[step.answer].resolve(step.with));
      } else if ("refuse" in step) {
        await act(async () => asks[step.refuse].reject("坏了"));
      } else {
        await settle();
        expect({ value: probe.load?.value, loading: probe.load?.loading }).toEqual({
          value: step.expect.value,
          loading: step.expect.loading,
        });
        if (step.expect.asks) expect(asks.map((a) => a.subject)).toEqual(step.expect.asks);
      }
    }
  });

  test("a reload made for a subject after the view moved on asks for that subject and keeps its answer there", async () => {
    const asked: string[] = [];
    const probe: { load?: KeyedLoad<string> } = {};
    function View({ subject }: { subject: string }) {
      probe.load = useKeyedLoad(answerKey("t", subject), () => {
        asked.push(subject);
        return Promise.resolve(`${subject}${asked.length}`);
      });
      return null;
    }
    const store = new AnswerStore();
    const view = render(
      <AnswersProvider store={store}>
        <View subject="A" />
      </AnswersProvider>,
    );
    await settle();
    const reloadA = probe.load!.reload;
    view.rerender(
      <AnswersProvider store={store}>
        <View subject="B" />
      </AnswersProvider>,
    );
    await settle();
    act(() => reloadA());
    await settle();
    expect(asked).toEqual(["A", "B", "A"]);
    expect(probe.load!.value).toBe("B2");
    expect(store.asked(answerKey("t", "A")).value).toBe("A3");
  });

  test("the store of the providers is dropped with them: a new session starts from nothing", async () => {
    let asked = 0;
    function View() {
      const load = useKeyedLoad(answerKey("t", "A"), () => Promise.resolve(`answer ${++asked}`));
      return <span data-testid="v">{load.loading ? "…" : (load.value ?? "none")}</span>;
    }
    const first = render(
      <AnswersProvider>
        <View />
      </AnswersProvider>,
    );
    await settle();
    expect(first.getByTestId("v").textContent).toBe("answer 1");
    first.unmount();
    const second = render(
      <AnswersProvider>
        <View />
      </AnswersProvider>,
    );
    expect(second.getByTestId("v").textContent).toBe("…");
    await settle();
    expect(second.getByTestId("v").textContent).toBe("answer 2");
  });
});

describe("useFreshLoad", () => {
  test("shows no answer kept from an earlier showing, and keeps this showing's last one while it asks again", async () => {
    const store = new AnswerStore();
    const answers: ((v: string) => void)[] = [];
    const probe: { load?: KeyedLoad<string> } = {};
    function View({ again }: { again: number }) {
      probe.load = useFreshLoad(answerKey("f", "A"), () => new Promise<string>((r) => answers.push(r)), again);
      return null;
    }
    const mount = (again: number) =>
      render(
        <AnswersProvider store={store}>
          <View again={again} />
        </AnswersProvider>,
      );
    const first = mount(0);
    await act(async () => answers[0]("first showing"));
    expect(probe.load?.value).toBe("first showing");
    first.rerender(
      <AnswersProvider store={store}>
        <View again={1} />
      </AnswersProvider>,
    );
    expect(probe.load).toMatchObject({ value: "first showing", loading: true });
    await act(async () => answers[1]("asked again"));
    first.unmount();
    mount(0);
    expect(probe.load).toMatchObject({ value: undefined, loading: true });
    await act(async () => answers[2]("second showing"));
    expect(probe.load).toMatchObject({ value: "second showing", loading: false });
  });
});

describe("useKeyedState", () => {
  test("a change made for a subject after the view moved on lands in that subject only", async () => {
    const store = new AnswerStore();
    const probe: { state?: readonly [string, (v: string) => void] } = {};
    function View({ subject }: { subject: string }) {
      probe.state = useKeyedState(answerKey("s", subject), "start");
      return null;
    }
    const view = render(
      <AnswersProvider store={store}>
        <View subject="A" />
      </AnswersProvider>,
    );
    const setForA = probe.state![1];
    view.rerender(
      <AnswersProvider store={store}>
        <View subject="B" />
      </AnswersProvider>,
    );
    act(() => setForA("done for A"));
    expect(probe.state![0]).toBe("start");
    view.rerender(
      <AnswersProvider store={store}>
        <View subject="A" />
      </AnswersProvider>,
    );
    expect(probe.state![0]).toBe("done for A");
  });
});

describe("AnswerStore", () => {
  test("keeps the subjects in use and forgets the least recently used idle ones beyond its size", async () => {
    const store = new AnswerStore(2);
    const stop = store.subscribe("shown", () => {});
    store.write("shown", 1);
    const release = store.hold("held");
    store.write("held", 2);
    store.write("old", 3);
    store.write("new", 4);
    expect([store.read("shown"), store.read("held"), store.read("old"), store.read("new")]).toEqual([
      1,
      2,
      undefined,
      4,
    ]);
    release();
    stop();
    store.write("newest", 5);
    expect([store.read("shown"), store.read("held"), store.read("new"), store.read("newest")]).toEqual([
      undefined,
      undefined,
      4,
      5,
    ]);
  });
});
