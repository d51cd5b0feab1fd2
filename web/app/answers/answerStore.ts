// What the page was answered, kept under the subject it was asked for (a
// domain, a batch, a case…), outside any view: an answer that lands after
// the user has moved on is kept for its own subject and shown when that
// subject is shown again, never in the view of another.

/** A subject's key: its parts in order (null for a part it has none of). */
export function answerKey(...parts: (string | number | boolean | null)[]): string {
  return JSON.stringify(parts);
}

/** What an asked subject holds: its last answer, and whether its latest ask is still out. */
export interface Asked<T> {
  value: T | undefined;
  /** The latest ask of the subject has not been answered yet. */
  loading: boolean;
}

interface Entry {
  value: unknown;
  listeners: Set<() => void>;
  /** Asks made (the latest is the one whose answer counts) and the last one answered. */
  asked: number;
  answered: number;
  /** Work under way for this subject that will write to it (see `hold`). */
  holds: number;
  /** What readers of this entry get, rebuilt on each change so they can compare it. */
  view: Asked<unknown>;
}

/** How many subjects nobody shows are kept; the least recently used go first. */
const KEPT = 400;

export class AnswerStore {
  private entries = new Map<string, Entry>();
  private clearHooks = new Set<() => void>();

  constructor(private readonly kept = KEPT) {}

  /** The value kept under `key`, or undefined. */
  read<T>(key: string): T | undefined {
    return this.entries.get(key)?.value as T | undefined;
  }

  /** The value and the ask state of `key`, the same object until either changes. */
  asked<T>(key: string): Asked<T> {
    return (this.entries.get(key)?.view ?? NOTHING) as Asked<T>;
  }

  /** Replaces the value of `key` (or changes it from the old one) and tells its readers. */
  write<T>(key: string, change: T | ((old: T | undefined) => T)): void {
    const entry = this.entry(key);
    const next =
      typeof change === "function" ? (change as (old: T | undefined) => T)(entry.value as T | undefined) : change;
    if (Object.is(next, entry.value)) return;
    entry.value = next;
    this.changed(key, entry);
  }

  /** Asks for the answer of `key` and keeps it there. Only the latest ask of
   *  a key counts: an answer to an earlier one is dropped. A rejected ask
   *  leaves the value as it was. */
  ask<T>(key: string, question: () => Promise<T>): Promise<void> {
    const entry = this.entry(key);
    const ticket = ++entry.asked;
    this.changed(key, entry);
    const land = (value: T | undefined, answered: boolean) => {
      const now = this.entries.get(key);
      if (!now || now.asked !== ticket) return;
      if (answered) now.value = value;
      now.answered = ticket;
      this.changed(key, now);
    };
    let asking: Promise<T>;
    try {
      asking = question();
    } catch (e) {
      asking = Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    return asking.then(
      (value) => land(value, true),
      () => land(undefined, false),
    );
  }

  /** Keeps `key` from being forgotten while work that will write to it is
   *  under way, until the returned function is called. */
  hold(key: string): () => void {
    const entry = this.entry(key);
    entry.holds += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      entry.holds -= 1;
      this.trim(null);
    };
  }

  /** Whether some view shows `key` now (it has readers). */
  shown(key: string): boolean {
    return (this.entries.get(key)?.listeners.size ?? 0) > 0;
  }

  /** Calls `listener` whenever `key` changes, until the returned function is called. */
  subscribe(key: string, listener: () => void): () => void {
    const entry = this.entry(key);
    entry.listeners.add(listener);
    return () => {
      entry.listeners.delete(listener);
      this.trim(null);
    };
  }

  /** Forgets everything (a new session starts from nothing). */
  clear(): void {
    this.entries.clear();
    for (const hook of this.clearHooks) hook();
  }

  /** Calls `hook` when the store is cleared, until the returned function is called. */
  onClear(hook: () => void): () => void {
    this.clearHooks.add(hook);
    return () => this.clearHooks.delete(hook);
  }

  private entry(key: string): Entry {
    let entry = this.entries.get(key);
    if (!entry) {
      entry = { value: undefined, listeners: new Set(), asked: 0, answered: 0, holds: 0, view: NOTHING };
      this.entries.set(key, entry);
      this.trim(key);
    }
    return entry;
  }

  private changed(key: string, entry: Entry) {
    entry.view = { value: entry.value, loading: entry.answered < entry.asked };
    // The most recently used last: trimming takes from the front.
    this.entries.delete(key);
    this.entries.set(key, entry);
    for (const listener of [...entry.listeners]) listener();
    this.trim(key);
  }

  /** Forgets idle subjects, least recently used first, down to the size kept; never `touched`. */
  private trim(touched: string | null) {
    if (this.entries.size <= this.kept) return;
    for (const [key, entry] of this.entries) {
      if (this.entries.size <= this.kept) return;
      if (key === touched) continue;
      const idle = entry.listeners.size === 0 && entry.holds === 0 && entry.answered === entry.asked;
      if (idle) this.entries.delete(key);
    }
  }
}

const NOTHING: Asked<unknown> = { value: undefined, loading: false };
