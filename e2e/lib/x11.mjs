// The X side of the window, for what WebDriver cannot do: find the app's
// window, ask it to close as a window manager would, see whether it is shown.
import { execFileSync } from 'node:child_process';

export function windowsNamed(name, { visibleOnly = true } = {}) {
  const args = ['search'];
  if (visibleOnly) args.push('--onlyvisible');
  args.push('--name', `^${name}$`);
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export function requestClose(win) {
  const tool = process.env.WRENBY_X_CLOSE;
  if (!tool) throw new Error('WRENBY_X_CLOSE is not set');
  execFileSync(tool, [win]);
}

export function unmap(win) {
  execFileSync('xdotool', ['windowunmap', win]);
}
