import { act } from "@testing-library/react";

// Real setTimeout, captured before any test fakes the clock: the heartbeat
// and countdown tests fake only setInterval and Date.
const realSetTimeout = globalThis.setTimeout;

/** Retries `check` until it stops throwing, letting pending replies and
 *  React updates land in between (turns of at least 5 ms); fails with the
 *  last error after `turns` of them. The bound counts turns, not time: on a
 *  machine busy with other work a turn takes longer, and a reply that needs
 *  a few turns to land still lands within the bound. */
export async function until(check: () => void, turns = 400): Promise<void> {
  for (let turn = 0; ; turn++) {
    try {
      check();
      return;
    } catch (e) {
      if (turn >= turns) throw e;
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
