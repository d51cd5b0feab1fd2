import { act } from "@testing-library/react";

// Real setTimeout, captured before any test fakes the clock: the heartbeat
// and countdown tests fake only setInterval and Date.
const realSetTimeout = globalThis.setTimeout;

/** Retries `check` until it stops throwing, letting pending replies and
 *  React updates land in between; fails with the last error after `ms`. */
export async function until(check: () => void, ms = 2000): Promise<void> {
  const deadline = performance.now() + ms;
  for (;;) {
    try {
      check();
      return;
    } catch (e) {
      if (performance.now() > deadline) throw e;
    }
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 5)));
  }
}

/** Lets every reply that is already due land (a few turns of the event loop). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 0)));
  }
}
