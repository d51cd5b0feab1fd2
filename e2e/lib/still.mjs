// Waits for something on screen to stop moving: a view whose parts load on
// their own and push what is below them down, a window the toolkit moves just
// after it maps it. A click aimed before then can land where its target was a
// moment ago.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `read` until it answers the same reading twice in a row, and answers
// that reading. `read` answers null (or throws) while there is nothing to
// measure yet; readings are compared as JSON.
export async function untilStill(read, { what = "it", interval = 100, timeout = 15000 } = {}) {
  const deadline = Date.now() + timeout;
  let last = null;
  let seen = null; // the last reading or error, for the message when it never stands still
  for (;;) {
    let now = null;
    try {
      now = await read();
      seen = now;
    } catch (e) {
      seen = e;
    }
    const key = now === null || now === undefined ? null : JSON.stringify(now);
    if (key !== null && key === last) return now;
    if (Date.now() > deadline) {
      const shown = seen instanceof Error ? seen.message : JSON.stringify(seen);
      throw new Error(`timed out waiting for ${what} to stand still; last: ${shown}`);
    }
    last = key;
    await sleep(interval);
  }
}
