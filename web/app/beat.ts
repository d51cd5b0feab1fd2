/** The beat of every paced draw of a stream: the pipeline's progress line,
 *  the cases' step counts and the console each draw a stream of changes at
 *  most once a beat, and always on it. */
export const DRAW_BEAT_MS = 250;

/** The first moment at or after `t` (ms since the epoch) that falls on the
 *  beat of `ms`: a whole number of `ms` since the epoch. Paced draws that
 *  share a pace then change the page in one frame, painted once, instead of
 *  each in a frame of its own; without a GPU every frame is painted on the
 *  processor, as large as the bounds of all that changed in it. */
export function onBeat(t: number, ms: number = DRAW_BEAT_MS): number {
  return Math.ceil(t / ms) * ms;
}
