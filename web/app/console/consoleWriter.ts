import { CONSOLE_FLUSH_BATCH, CONSOLE_FLUSH_MS } from "./consoleLines";
import type { ConsoleLine } from "./types";

export interface ConsoleLog {
  append(batch: string, linesJson: string): Promise<unknown>;
  clear(batch: string): Promise<unknown>;
  /** A group was refused twice and is given up; `lines` of it are lost. */
  dropped(batch: string, error: unknown, lines: number): void;
}

type Item = { kind: "append"; batch: string; lines: ConsoleLine[]; tries: number } | { kind: "clear"; batch: string };

/** Writes console lines behind the scenes: lines wait in a group for at most
 *  200 ms (or until 50 are there), and groups go to the log one at a time, in
 *  the order they were made, so a batch's log never receives them out of
 *  order and a clear lands after every line written before it.
 *
 *  A group the log refuses is kept, with everything of its batch behind it,
 *  and sent again with the next flush; a second refusal gives it up. */
export class ConsoleWriter {
  private pending: ConsoleLine[] = [];
  private pendingBatch: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private queue: Item[] = [];
  private held: Item[] = [];
  private sending = false;
  private inFlight: Item | null = null;
  private waiters: { batch: string; then: () => void }[] = [];

  constructor(private readonly log: ConsoleLog) {}

  /** Adds a line for `batch` to the pending group. */
  add(batch: string, line: ConsoleLine): void {
    if (this.pendingBatch !== null && this.pendingBatch !== batch) this.flush();
    this.pendingBatch = batch;
    this.pending.push(line);
    if (this.pending.length >= CONSOLE_FLUSH_BATCH) this.flush();
    else if (this.timer === null) this.timer = setTimeout(() => this.flush(), CONSOLE_FLUSH_MS);
  }

  /** Sends the groups kept after a refusal, then the pending group. */
  flush(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    this.releaseHeld();
    if (this.pendingBatch !== null && this.pending.length > 0) {
      this.queue.push({ kind: "append", batch: this.pendingBatch, lines: this.pending, tries: 0 });
    }
    this.pending = [];
    this.pendingBatch = null;
    this.pump();
  }

  /** Flushes, then sets the batch's log aside once everything sent before has landed. */
  clear(batch: string): void {
    this.flush();
    this.queue.push({ kind: "clear", batch });
    this.pump();
  }

  /** Runs `then` once every write queued for `batch` has been answered (at
   *  once when none is owed), so a read of its log from there holds them
   *  all. A group held back after a refusal waits for the next flush and is
   *  not waited for. */
  afterWrites(batch: string, then: () => void): void {
    if (this.owes(batch)) this.waiters.push({ batch, then });
    else then();
  }

  private owes(batch: string): boolean {
    return this.inFlight?.batch === batch || this.queue.some((i) => i.batch === batch);
  }

  private wake(): void {
    const still = this.waiters.filter((w) => this.owes(w.batch));
    for (const w of this.waiters) if (!still.includes(w)) w.then();
    this.waiters = still;
  }

  private releaseHeld(): void {
    if (this.held.length === 0) return;
    this.queue = [...this.held, ...this.queue];
    this.held = [];
  }

  private pump(): void {
    if (this.sending) return;
    const item = this.queue.shift();
    if (!item) return;
    this.sending = true;
    this.inFlight = item;
    if (item.kind === "clear") {
      this.log.clear(item.batch).then(
        () => this.next(),
        () => this.next(),
      );
      return;
    }
    item.tries += 1;
    this.log.append(item.batch, JSON.stringify(item.lines)).then(
      () => this.next(),
      (error: unknown) => {
        this.sending = false;
        this.inFlight = null;
        this.refused(item, error);
        this.wake();
        this.pump();
      },
    );
  }

  private next(): void {
    this.sending = false;
    this.inFlight = null;
    this.wake();
    this.pump();
  }

  private refused(item: Item & { kind: "append" }, error: unknown): void {
    if (item.tries >= 2) {
      this.log.dropped(item.batch, error, item.lines.length);
      return;
    }
    const behind = this.queue.filter((i) => i.batch === item.batch);
    this.queue = this.queue.filter((i) => i.batch !== item.batch);
    this.held.push(item, ...behind);
    // A clear waiting behind it must not wait for some later message.
    if (behind.some((i) => i.kind === "clear")) this.releaseHeld();
  }
}
