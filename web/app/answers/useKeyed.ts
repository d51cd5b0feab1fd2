import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { useAnswerStore } from "./AnswersProvider";
import type { AnswerStore } from "./answerStore";

const NO_KEY = "\u0000none";
/** Subjects of one view whose ask is remembered for a later reload. */
const REMEMBERED_ASKS = 16;

function useEntry<T>(store: AnswerStore, key: string) {
  const subscribe = useCallback((listener: () => void) => store.subscribe(key, listener), [store, key]);
  return useSyncExternalStore(subscribe, () => store.asked<T>(key));
}

export interface KeyedLoad<T> {
  /** The answer kept for the subject (the last one, while a newer ask is out); undefined before the first. */
  value: T | undefined;
  /** An ask of the subject is out. */
  loading: boolean;
  /** Asks again for this subject. */
  reload: () => void;
  /** Replaces the kept answer of this subject. */
  set: (value: T) => void;
}

/** The answer of `ask` for the subject `key` (null: no subject, nothing
 *  asked). It is asked whenever the subject is shown (and again when `again`
 *  changes); it is kept under its subject whenever it lands, so an answer
 *  that comes after the subject has changed is never shown for another and
 *  is there when its own subject is shown again; of two asks of one subject
 *  only the later one's answer counts. */
export function useKeyedLoad<T>(key: string | null, ask: () => Promise<T>, again: unknown = null): KeyedLoad<T> {
  const store = useAnswerStore();
  const asked = useEntry<T>(store, key ?? NO_KEY);
  // The ask of each subject as its last render gave it: a reload made for a
  // subject (by a handler that finishes later) asks for that subject.
  const asks = useRef(new Map<string, () => Promise<T>>());
  // Set before the ask below, which runs in the same phase.
  useLayoutEffect(() => {
    if (key === null) return;
    const known = asks.current;
    known.delete(key);
    known.set(key, ask);
    if (known.size > REMEMBERED_ASKS) known.delete(known.keys().next().value as string);
  });
  // Before the view is drawn, so a subject shown again never shows its kept
  // answer as if it were current.
  useLayoutEffect(() => {
    if (key === null) return;
    void store.ask(key, () => asks.current.get(key)!());
  }, [store, key, again]);
  const reload = useCallback(() => {
    const known = key === null ? undefined : asks.current.get(key);
    if (key !== null && known) void store.ask(key, known);
  }, [store, key]);
  const set = useCallback((value: T) => key !== null && store.write(key, value), [store, key]);
  if (key === null) return { value: undefined, loading: false, reload, set };
  return { value: asked.value, loading: asked.loading, reload, set };
}

/** useKeyedLoad for what must be read afresh each time it is shown (figures
 *  that change behind the view's back): the answer kept from an earlier
 *  showing is not shown; until this showing's first answer lands there is
 *  none. Later asks of the same showing keep the last answer shown meanwhile. */
export function useFreshLoad<T>(key: string | null, ask: () => Promise<T>, again: unknown = null): KeyedLoad<T> {
  const load = useKeyedLoad(key, ask, again);
  // What the subject held when this view began to show it.
  const [before, setBefore] = useState({ key, value: load.value });
  if (before.key !== key) setBefore({ key, value: load.value });
  const stale = before.key === key && before.value !== undefined && Object.is(load.value, before.value);
  return stale ? { ...load, value: undefined } : load;
}

/** State kept under the subject `key` rather than in the view: another
 *  subject starts from `initial`, and a change made for a subject (by a
 *  handler that finishes after the view has moved on) lands in that
 *  subject's state, shown when it is shown again. */
export function useKeyedState<T>(key: string, initial: T) {
  const store = useAnswerStore();
  const asked = useEntry<T>(store, key);
  const first = useRef(initial);
  const set = useCallback(
    (change: T | ((old: T) => T)) =>
      store.write<T>(key, (old) =>
        typeof change === "function" ? (change as (o: T) => T)(old ?? first.current) : change,
      ),
    [store, key],
  );
  return [asked.value ?? initial, set] as const;
}

/** For a view that copies an answer into fields the user then edits, or
 *  that must act when an answer lands: asks as useKeyedLoad does and hands
 *  `take` each answer of the subject's latest ask once, as it lands while the
 *  view shows the subject (never an answer kept from an earlier showing, nor
 *  one for another subject). Answers what useKeyedLoad answers. */
export function useKeyedAnswer<T>(
  key: string | null,
  ask: () => Promise<T>,
  take: (value: T) => void,
  again: unknown = null,
): KeyedLoad<T> {
  const load = useKeyedLoad(key, ask, again);
  const { value, loading } = load;
  // What was kept before this view showed the subject is no answer for it.
  const taken = useRef<T | undefined>(value);
  const latestTake = useRef(take);
  useLayoutEffect(() => {
    latestTake.current = take;
  });
  useEffect(() => {
    if (loading || value === undefined || Object.is(value, taken.current)) return;
    taken.current = value;
    latestTake.current(value);
  }, [value, loading]);
  return load;
}
