// When the latest batches of events reached the page: a stream's own pace,
// by which the console tells a gap in a stream from its end.

const KEPT = 64;
const arrivals: number[] = [];

/** A batch of events has come in. */
export function noteBatch(now: number = Date.now()): void {
  arrivals.push(now);
  if (arrivals.length > KEPT) arrivals.shift();
}

/** The gap between the batches that came in the last `within` milliseconds
 *  that only one other gap among them passes; the one gap when only two
 *  came, null when fewer came. While lines keep coming this is the back
 *  end's pace of delivery, or the page's own while it is the slower side and
 *  the batches wait for it. A single long gap is not taken for the pace: it
 *  is mostly the page drawing the stream, or collecting its memory. */
export function batchGap(within: number, now: number = Date.now()): number | null {
  let longest: number | null = null;
  let next: number | null = null;
  for (let i = arrivals.length - 1; i > 0 && arrivals[i - 1] >= now - within; i--) {
    const gap = arrivals[i] - arrivals[i - 1];
    if (longest === null || gap > longest) {
      next = longest;
      longest = gap;
    } else if (next === null || gap > next) next = gap;
  }
  return next ?? longest;
}

/** When the latest batch came in; null when none has. */
export function lastBatchAt(): number | null {
  return arrivals.length ? arrivals[arrivals.length - 1] : null;
}

/** Forgets every batch (tests). */
export function resetBatchPace(): void {
  arrivals.length = 0;
}
