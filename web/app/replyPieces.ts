// A long reply reaches the page as pieces, each of them whole JSON of part of
// the reply's message (src/lib/reply_pieces.hpp): [token, index, op, …].
// They are read (parsed, those that come as text) one task at a time, the
// page's other work running between tasks, so a long answer never holds the
// page; the message they build is what JSON.parse of its whole text would give.

type Frame =
  | { kind: "o"; value: Record<string, unknown>; key: unknown }
  | { kind: "a"; value: unknown[]; key: unknown }
  | { kind: "s"; value: string[]; key: unknown };

// As JSON.parse makes a member: an own property, "__proto__" included.
function define(target: Record<string, unknown>, key: string, value: unknown): void {
  if (key === "__proto__") {
    Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    target[key] = value;
  }
}

/** The message of one token, built from its pieces in order. */
export class MessageBuilder {
  private readonly stack: Frame[] = [];
  private next = 0;
  private readonly early = new Map<number, unknown[]>();
  private built: { message: unknown } | null = null;
  private broken = false;

  /** The whole message once its own object has ended. */
  get message(): { message: unknown } | null {
    return this.built;
  }

  /** False once a piece could not be read: the message will not come. */
  get readable(): boolean {
    return !this.broken;
  }

  /** Takes one piece's index and ops; a piece that comes before its turn waits for it. */
  add(index: number, ops: unknown[]): void {
    if (this.broken || this.built) return;
    if (index !== this.next) {
      if (index > this.next) this.early.set(index, ops);
      return;
    }
    let turn: unknown[] | undefined = ops;
    while (turn && !this.broken) {
      for (const op of turn) {
        if (!this.apply(op)) {
          this.broken = true;
          return;
        }
      }
      this.next += 1;
      turn = this.early.get(this.next);
      this.early.delete(this.next);
    }
  }

  private apply(op: unknown): boolean {
    if (!Array.isArray(op) || this.built) return false;
    const top = this.stack[this.stack.length - 1];
    const [name, arg] = op as [unknown, unknown];
    switch (name) {
      case "o":
        this.stack.push({ kind: "o", value: {}, key: arg });
        return true;
      case "a":
        this.stack.push({ kind: "a", value: [], key: arg });
        return true;
      case "s":
        this.stack.push({ kind: "s", value: [], key: arg });
        return true;
      case "m":
        if (top?.kind !== "o" || arg === null || typeof arg !== "object" || Array.isArray(arg)) return false;
        for (const key of Object.keys(arg)) define(top.value, key, (arg as Record<string, unknown>)[key]);
        return true;
      case "e":
        if (top?.kind !== "a" || !Array.isArray(arg)) return false;
        for (const element of arg) top.value.push(element);
        return true;
      case "t":
        if (top?.kind !== "s" || typeof arg !== "string") return false;
        top.value.push(arg);
        return true;
      case "c":
        return this.close();
      default:
        return false;
    }
  }

  private close(): boolean {
    const frame = this.stack.pop();
    if (!frame) return false;
    const value = frame.kind === "s" ? frame.value.join("") : frame.value;
    const parent = this.stack[this.stack.length - 1];
    if (!parent) {
      this.built = { message: value };
    } else if (parent.kind === "o" && typeof frame.key === "string") {
      define(parent.value, frame.key, value);
    } else if (parent.kind === "a" && frame.key === undefined) {
      parent.value.push(value);
    } else {
      return false;
    }
    return true;
  }
}

export interface PieceScheduling {
  /** Runs `task` as a task of its own, after what the page has queued. */
  later: (task: () => void) => void;
  /** Asked after each piece: whether the task should give the page back its thread. */
  yieldNow: () => boolean;
}

// A task per turn through a message port: unlike setTimeout it is never
// held back by the browser's clamping of nested timers.
function portScheduling(sliceMs: number): PieceScheduling {
  let port: MessagePort | null = null;
  const queued: (() => void)[] = [];
  let deadline = 0;
  return {
    later(task) {
      if (!port) {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          deadline = performance.now() + sliceMs;
          queued.shift()?.();
        };
        port = channel.port2;
      }
      queued.push(task);
      port.postMessage(null);
    },
    yieldNow: () => performance.now() >= deadline,
  };
}

/** Takes pieces as they come and answers each message once all its pieces are in. */
export interface PieceAssembler {
  /** A piece as its JSON text. */
  add(piece: string): void;
  /** A piece already read. */
  addParsed(piece: unknown[]): void;
}

export function pieceAssembler(
  onMessage: (message: unknown) => void,
  scheduling: PieceScheduling = portScheduling(8),
): PieceAssembler {
  const waiting: unknown[] = [];
  const builders = new Map<number, MessageBuilder>();
  let scheduled = false;

  const take = (item: unknown) => {
    let piece: unknown = item;
    if (typeof item === "string") {
      try {
        piece = JSON.parse(item);
      } catch {
        return;
      }
    }
    if (!Array.isArray(piece) || typeof piece[0] !== "number" || typeof piece[1] !== "number") return;
    const [token, index, ...ops] = piece as [number, number, ...unknown[]];
    let builder = builders.get(token);
    if (!builder) builders.set(token, (builder = new MessageBuilder()));
    builder.add(index, ops);
    const built = builder.message;
    if (built || !builder.readable) builders.delete(token);
    if (built) onMessage(built.message);
  };

  const run = () => {
    scheduled = false;
    while (waiting.length > 0) {
      take(waiting.shift());
      if (waiting.length > 0 && scheduling.yieldNow()) break;
    }
    if (waiting.length > 0) schedule();
  };

  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    scheduling.later(run);
  };

  return {
    add(piece) {
      waiting.push(piece);
      schedule();
    },
    addParsed(piece) {
      waiting.push(piece);
      schedule();
    },
  };
}
