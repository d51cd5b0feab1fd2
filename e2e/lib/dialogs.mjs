// Native file dialogs, answered from the keyboard with xdotool: WebDriver
// cannot reach them. Under Xvfb without a window manager keys go to the
// window under the pointer, so they are sent unaddressed once the pointer is
// on the dialog.
// A path is typed whole without delay (typed slowly, the location field's
// completion inserts characters of its own); keep it ASCII, since xdotool
// drops characters it has no key for when it types without delay.
import { execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

function visibleWindows() {
  try {
    return xdotool('search', '--onlyvisible', '--name', '').split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

async function waitForWindows(test, what, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = test(visibleWindows());
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function pointAt(place) {
  const at = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(place)[1]);
  const x = Math.max(0, at('X') + Math.floor(at('WIDTH') / 2));
  const y = Math.max(0, at('Y') + Math.floor(at('HEIGHT') / 2));
  xdotool('mousemove', String(x), String(y));
}

// One try: show the dialog, type the path, accept. True when the dialog
// took the answer; false, with the dialog cancelled, when it did not.
async function tryAnswer(trigger, path, selectKey) {
  const before = new Set(visibleWindows());
  await trigger();
  const dialog = await waitForWindows((wins) => wins.find((w) => !before.has(w)), 'the native file dialog');
  // Without a window manager no window holds the focus (PointerRoot): keys
  // go to the window under the pointer. The pointer goes to the middle of
  // the dialog once the dialog stands still (it may be placed after it shows).
  let last = '';
  const place = await waitForWindows(() => {
    const now = xdotool('getwindowgeometry', '--shell', dialog);
    const same = now === last;
    last = now;
    return same ? now : null;
  }, 'the dialog to stand still');
  pointAt(place);
  for (const key of selectKey.split(' ')) xdotool('key', key);
  xdotool('type', '--delay', '0', path);
  const closed = () => waitForWindows((wins) => !wins.includes(dialog), 'the native file dialog to close', 1000);
  // A Return that arrives while the chooser still loads the typed path's
  // folder is not taken as the answer; it is pressed again.
  for (let i = 0; i < 3; i++) {
    xdotool('key', 'Return');
    if (await closed().then(() => true, () => false)) return true;
  }
  // The chooser's completion can still slip characters of its own into the
  // typed path: cancel (an error box first, then the chooser) and try again.
  for (let i = 0; i < 5; i++) {
    xdotool('key', 'Escape');
    if (await closed().then(() => true, () => false)) return false;
  }
  throw new Error('the native file dialog does not close');
}

// Runs `trigger` (a click that makes the app show a native dialog), then
// types `path` into the dialog and accepts it; resolves once it is gone.
// Typed keys can still be lost on the way into the chooser (under load the
// last ones may arrive after the chooser took the answer), so a caller that
// can see what the app received passes `accepted`, which answers whether the
// path arrived whole; when it did not, the whole dialog is done again.
async function answer(trigger, path, selectKey, accepted) {
  for (let tries = 1; ; tries++) {
    if ((await tryAnswer(trigger, path, selectKey)) && (!accepted || (await accepted()))) return;
    if (tries === 3) throw new Error(`the native file dialog did not take ${path}`);
  }
}

/** A save dialog: its name field takes the whole path. */
export function answerSaveDialog(trigger, path, { accepted } = {}) {
  return answer(trigger, path, 'ctrl+a', accepted);
}

/** An open dialog (a file or a folder): the location field takes the path.
 *  The chooser starts in its recent files, where a typed folder cannot be
 *  chosen; Alt+Home moves it to a real folder first. */
export function answerOpenDialog(trigger, path, { accepted } = {}) {
  return answer(trigger, path, 'alt+Home ctrl+l', accepted);
}
