// Native GTK file dialogs, answered by keyboard through xdotool: WebDriver
// cannot reach them. Under Xvfb without a window manager the new dialog gets
// the keyboard by itself; its location entry is opened with Ctrl+L (an open
// dialog) or is already focused (a save dialog).
//
// The dialog's widgets expose no state to wait on, so two short pauses stand
// in for it: after Ctrl+L the entry takes a moment to appear (keys sent
// earlier are lost), and the entry completes a name on its own a moment
// after typing (Delete drops that inline completion, so Return chooses a
// folder instead of entering it). A whole attempt is repeated while the
// dialog stays open.
import { execFileSync } from 'node:child_process';

const ENTRY_APPEARS_MS = 400;
const COMPLETION_MS = 400;
const ATTEMPT_MS = 3000;
const ATTEMPTS = 3;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
}

function visibleWindows() {
  return xdotool(['search', '--onlyvisible', '--name', '.*']).split('\n').filter(Boolean);
}

// A dialog is a new visible top-level window with a name (the app's own
// windows without one are GTK's helper windows).
async function newWindow(before, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const win = visibleWindows().find((w) => !before.has(w) && xdotool(['getwindowname', w]).trim() !== '');
    if (win) return win;
    await sleep(25);
  }
  throw new Error('no native dialog appeared');
}

async function gone(win, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (!visibleWindows().includes(win)) return true;
    await sleep(25);
  }
  return false;
}

// One attempt at typing the path into the dialog, as a user would.
async function typePath(kind, path) {
  if (kind !== 'save') {
    xdotool(['key', 'ctrl+l']);
    await sleep(ENTRY_APPEARS_MS);
  }
  xdotool(['key', 'ctrl+a']);
  xdotool(['type', '--delay', '0', path]);
  if (kind !== 'save') {
    await sleep(COMPLETION_MS);
    xdotool(['key', 'Delete']);
  }
  xdotool(['key', 'Return']);
}

/**
 * Opens a native dialog with `open()` (for example a click in the page) and
 * answers it with `path`. `kind` is 'open' (a file), 'folder' or 'save'.
 * Resolves once the dialog has closed; the page's reaction is the caller's
 * to wait for. Paths should be ASCII: the location entry completes as it goes.
 */
export async function answerFileDialog(open, path, { kind = 'open', timeoutMs = 15000 } = {}) {
  if (!['open', 'folder', 'save'].includes(kind)) throw new Error(`unknown dialog kind ${kind}`);
  const before = new Set(visibleWindows());
  await open();
  const win = await newWindow(before, timeoutMs);
  for (let attempt = 0; attempt < ATTEMPTS; attempt++) {
    await typePath(kind, path);
    if (await gone(win, ATTEMPT_MS)) return;
  }
  throw new Error(`the native dialog did not take ${path}`);
}

export const chooseFile = (open, path, opts) => answerFileDialog(open, path, { ...opts, kind: 'open' });
export const chooseFolder = (open, path, opts) => answerFileDialog(open, path, { ...opts, kind: 'folder' });
export const saveAs = (open, path, opts) => answerFileDialog(open, path, { ...opts, kind: 'save' });
