/** The shortest wait from the end of a reload to the start of the next one
 *  that a run event asks for. */
export const EVENT_REFRESH_GAP_MS = 1000;
/** The wait after a reload is also at least this many times as long as that
 *  reload took, so the reloads a run's events ask for take at most a
 *  twenty-first of the run's time however large the batch: on two cores each
 *  one takes its time from the run, and the module run of a reload costs
 *  about as much for one changed case as for many, while reading the cases
 *  that did change already costs the run some twentieth of its own work. */
export const EVENT_REFRESH_GAP_FACTOR = 20;
/** However long the last reload took, a run's events see the dashboard
 *  again within this wait: a long opening of a large batch does not leave a
 *  whole run of it without one. */
export const EVENT_REFRESH_MAX_GAP_MS = 60_000;

/** A reload a run event asks for; `overtaken` tells, once it has its
 *  answer, whether a later reload has made that answer old. */
export type EventReload = (overtaken: () => boolean) => Promise<unknown>;

/** The wait after a reload that took `took` milliseconds. */
function gapAfter(took: number): number {
  return Math.min(EVENT_REFRESH_MAX_GAP_MS, Math.max(EVENT_REFRESH_GAP_MS, EVENT_REFRESH_GAP_FACTOR * took));
}

/** The reloads of one selected batch, one at a time.
 *
 *  A reload asked for by its caller (`run`) waits for the one in flight and is
 *  never dropped or joined with another: it resolves to its own result. The
 *  reloads run events ask for (`event`) fold: however many arrive while a
 *  reload is in flight or waiting, exactly one more starts once the queue is
 *  empty, after the gap; one a caller asked for that starts in between serves
 *  them instead. A run's closing reload (`closing`) does not wait for an
 *  event reload in flight: it sees all that one would, and that one's answer
 *  is dropped. `reset` (another batch selected) drops what waits and stops
 *  waiting for what is in flight, whose answer the caller drops. */
export class RefreshQueue {
  private tail: Promise<void> = Promise.resolve();
  /** Reloads asked for in this turn that have not ended. */
  private open = 0;
  private eventWanted = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the next event reload may start at the earliest. */
  private eventAllowedAt = -Infinity;
  /** How long the last reload took, whoever asked for it (0: none yet). */
  private lastTook = 0;
  private turn = 0;
  private eventReload: EventReload = () => Promise.resolve();
  /** The event reload under way, until it ends or a closing reload overtakes it. */
  private eventInFlight: { dropped: boolean } | null = null;

  /** Runs `reload` after every reload asked for before it; it serves the event
   *  reloads asked for before it starts when `servesEvents`. */
  run<T>(reload: () => Promise<T>, servesEvents = true): Promise<T> {
    return this.schedule(reload, servesEvents, false);
  }

  /** A run's closing reload: as `run`, except that an event reload in flight
   *  with nothing behind it does not hold it back. It starts at once and that
   *  one learns it was overtaken: its answer is older than this one's. */
  closing<T>(reload: () => Promise<T>): Promise<T> {
    const flight = this.eventInFlight;
    const overtakes = flight !== null && this.open === 1;
    if (overtakes) {
      flight.dropped = true;
      this.eventInFlight = null;
    }
    return this.schedule(reload, true, overtakes);
  }

  private schedule<T>(reload: () => Promise<T>, servesEvents: boolean, now: boolean): Promise<T> {
    const turn = this.turn;
    const start = async () => {
      if (servesEvents && turn === this.turn) this.dropWantedEvent();
      const started = Date.now();
      try {
        return await reload();
      } finally {
        if (turn === this.turn) this.lastTook = Date.now() - started;
      }
    };
    // With nothing in flight it starts at once, as a plain call would.
    const result = this.open === 0 || now ? settled(start) : this.tail.then(start);
    this.open += 1;
    const ended = result.then(
      () => this.ended(turn),
      () => this.ended(turn),
    );
    // What is asked next waits for this one and for any it overtook.
    this.tail = now ? Promise.all([this.tail, ended]).then(() => undefined) : ended;
    return result;
  }

  /** Asks for `reload` on behalf of a run event. */
  event(reload: EventReload): void {
    this.eventReload = reload;
    if (this.eventWanted) return;
    this.eventWanted = true;
    if (this.open === 0) this.startEventWhenAllowed();
  }

  /** A run starts: its events ask for their first reload no sooner than the
   *  wait after the batch's last reload, counted from now. Reloading at once
   *  would cost a short run of a large batch as much as its opening did,
   *  when nothing of the run is on disk yet to see. */
  runStarts(): void {
    this.eventAllowedAt = Math.max(this.eventAllowedAt, Date.now() + gapAfter(this.lastTook));
  }

  /** Drops the wanted event reload and stops waiting for the reloads asked before. */
  reset(): void {
    this.turn += 1;
    this.open = 0;
    this.eventInFlight = null;
    this.dropWantedEvent();
    this.eventAllowedAt = -Infinity;
    this.lastTook = 0;
    this.tail = Promise.resolve();
  }

  private dropWantedEvent(): void {
    this.eventWanted = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private ended(turn: number): void {
    if (turn !== this.turn) return;
    this.open -= 1;
    if (this.open === 0 && this.eventWanted) this.startEventWhenAllowed();
  }

  private startEventWhenAllowed(): void {
    const wait = this.eventAllowedAt - Date.now();
    if (wait <= 0) return this.startEvent();
    this.timer ??= setTimeout(() => {
      this.timer = null;
      this.startEvent();
    }, wait);
  }

  private startEvent(): void {
    const turn = this.turn;
    // The next one's wait is known before this one's end is seen by `ended`.
    const timed = async () => {
      const flight = { dropped: false };
      if (turn === this.turn) this.eventInFlight = flight;
      const started = Date.now();
      try {
        return await this.eventReload(() => flight.dropped || turn !== this.turn);
      } finally {
        const ended = Date.now();
        if (this.eventInFlight === flight) this.eventInFlight = null;
        if (turn === this.turn) this.eventAllowedAt = ended + gapAfter(ended - started);
      }
    };
    // The reload reports its own failures; the queue only goes on.
    this.run(timed).catch(() => undefined);
  }
}

/** The promise of `f()`, also when `f` throws. */
function settled<T>(f: () => Promise<T>): Promise<T> {
  try {
    return f();
  } catch (error) {
    return Promise.reject(error);
  }
}
