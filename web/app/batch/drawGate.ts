/** Draws of run state come at most this often during a stream of output
 *  lines. Without a GPU every draw is a frame painted on the processor; the
 *  progress line and the step counts are small ones. */
export const RUN_STATE_DRAW_MS = 250;

export interface DrawGate {
  /** Draws at once after a quiet spell, else once at the end of the spell; requests in between join. */
  request(): void;
  /** Draws now, with whatever waits. */
  now(): void;
  /** Forgets a draw that waits. */
  cancel(): void;
}

/** Every change of the run state draws everything that reads it: a stream of
 *  output lines draws it a few times a second, not once a line. */
export function createDrawGate(draw: () => void, ms: number = RUN_STATE_DRAW_MS): DrawGate {
  let drawnAt = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const now = () => {
    cancel();
    drawnAt = Date.now();
    draw();
  };
  return {
    request() {
      if (timer !== null) return;
      const wait = drawnAt + ms - Date.now();
      if (wait <= 0) now();
      else timer = setTimeout(now, wait);
    },
    now,
    cancel,
  };
}
