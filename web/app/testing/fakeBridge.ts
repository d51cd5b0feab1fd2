// A stand-in for app/bridge in Vitest. Tests mock the bridge with
//   vi.mock("<path>/app/bridge", () => import("<path>/app/testing/fakeBridge"));
// and script it through `fake`. Calls are recorded in their wire form (the
// arguments after a JSON round trip, so undefined keys are gone as they
// would be on the way to the back end).
import { noteBatch, resetBatchPace } from "../batchPace";
import type { LineEvent, OpenDialogOptions, SaveDialogOptions, Unlisten } from "../bridge";

export type Args = Record<string, unknown>;
export interface Call {
  cmd: string;
  args: Args;
}

/** An answer: a value, or a function of the arguments that returns a value
 *  or a promise, or throws a text to reject. */
export type Answer = unknown | ((args: Args) => unknown);

interface Scripted {
  answer?: Answer;
  error?: string;
  held?: Held;
}

export interface Held {
  /** The calls that wait for an answer, oldest first. */
  readonly waiting: number;
  resolve(value: unknown): void;
  /** Answers the newest call that waits instead. */
  resolveNewest(value: unknown): void;
  reject(error: string): void;
}

class HeldCalls implements Held {
  private queue: { resolve: (v: unknown) => void; reject: (e: string) => void }[] = [];
  get waiting() {
    return this.queue.length;
  }
  push(entry: { resolve: (v: unknown) => void; reject: (e: string) => void }) {
    this.queue.push(entry);
  }
  resolve(value: unknown) {
    this.next().resolve(value);
  }
  resolveNewest(value: unknown) {
    const entry = this.queue.pop();
    if (!entry) throw new Error("no held call is waiting");
    entry.resolve(value);
  }
  reject(error: string) {
    this.next().reject(error);
  }
  private next() {
    const entry = this.queue.shift();
    if (!entry) throw new Error("no held call is waiting");
    return entry;
  }
}

class FakeBridge {
  readonly calls: Call[] = [];
  private scripts = new Map<string, Scripted>();
  private listeners = new Map<string, Set<(e: LineEvent) => void>>();
  private batchEnds: Set<() => void> | null = null;

  /** Answers every call of `cmd` with `answer` (see Answer). */
  on(cmd: string, answer: Answer): this {
    this.scripts.set(cmd, { answer });
    return this;
  }

  /** Rejects every call of `cmd` with the text. */
  fail(cmd: string, error: string): this {
    this.scripts.set(cmd, { error });
    return this;
  }

  /** Keeps calls of `cmd` waiting until the test answers them. */
  hold(cmd: string): Held {
    const held = new HeldCalls();
    this.scripts.set(cmd, { held });
    return held;
  }

  callsOf(cmd: string): Args[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  count(cmd: string): number {
    return this.callsOf(cmd).length;
  }

  /** Delivers one event, as a batch of its own. */
  emit(event: string, payload: string): void {
    this.emitBatch([[event, payload]]);
  }

  /** Delivers events as the bridge delivers one batch: each handler gets
   *  every payload of its event in order, then the work asked for with
   *  afterBatch during the batch runs once. */
  emitBatch(events: [string, string][]): void {
    noteBatch();
    const ends = new Set<() => void>();
    this.batchEnds = ends;
    try {
      for (const [event, payload] of events) {
        for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ payload });
      }
    } finally {
      this.batchEnds = null;
    }
    for (const end of ends) end();
  }

  afterBatch(then: () => void): void {
    if (this.batchEnds) this.batchEnds.add(then);
    else then();
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  reset(): void {
    this.calls.length = 0;
    this.scripts.clear();
    this.listeners.clear();
    resetBatchPace();
  }

  invoke<T>(cmd: string, args: Args = {}): Promise<T> {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Args });
    const script = this.scripts.get(cmd);
    if (!script) return Promise.reject(`Command ${cmd} not found`);
    if (script.error !== undefined) return Promise.reject(script.error);
    if (script.held) {
      const held = script.held as HeldCalls;
      return new Promise<T>((resolve, reject) => held.push({ resolve: resolve as (v: unknown) => void, reject }));
    }
    const answer = script.answer;
    if (typeof answer !== "function") return Promise.resolve(answer as T);
    try {
      return Promise.resolve((answer as (a: Args) => T)(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: (e: LineEvent) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const own = set;
    own.add(handler);
    return Promise.resolve(async () => {
      own.delete(handler);
    });
  }
}

export const fake = new FakeBridge();

// The module surface of app/bridge, routed through the fake.
export function invoke<T = unknown>(cmd: string, args?: Args): Promise<T> {
  return fake.invoke<T>(cmd, args);
}

export function listen(event: string, handler: (e: LineEvent) => void): Promise<Unlisten> {
  return fake.listen(event, handler);
}

export function afterBatch(then: () => void): void {
  fake.afterBatch(then);
}

// The fake has no frames to wait for: its calls are recorded as they are made.
export function sendAfterFrames(_frames: number): void {}

export function getVersion(): Promise<string> {
  return fake.invoke("plugin:app|version");
}

export function setTitle(title: string): Promise<void> {
  return fake.invoke("plugin:window|set_title", { title });
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return fake.invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return fake.invoke("plugin:dialog|save", { options });
}

export function openUrl(url: string): Promise<void> {
  return fake.invoke("plugin:opener|open_url", { url });
}

export function openPath(path: string): Promise<void> {
  return fake.invoke("plugin:opener|open_path", { path });
}
