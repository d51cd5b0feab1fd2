// The runner puts its working folder in front of a child's standard error
// ("cwd=…", "PYTHONPATH=…", each on its own line) for whoever reads the
// logs. A view shows the user the reason alone: install paths tell them nothing.

const CWD = "cwd=";
const PYTHONPATH = "\nPYTHONPATH=";

/** The text of a failure as a view shows it: without the runner's leading
 *  "cwd=" and "PYTHONPATH=" lines, the standard error after them trimmed
 *  (`fallback` when nothing is left, so a failure never shows as a blank);
 *  any other text as it came. */
export function failureText(error: unknown, fallback: string): string {
  const whole = String(error);
  if (!whole.startsWith(CWD)) return whole;
  // Both lines name the same folder, which may itself hold a line break:
  // the prefix is the one whose two folders agree.
  for (let at = whole.indexOf(PYTHONPATH, CWD.length); at >= 0; at = whole.indexOf(PYTHONPATH, at + 1)) {
    const folder = whole.slice(CWD.length, at);
    const rest = at + PYTHONPATH.length + folder.length;
    if (!whole.startsWith(folder, at + PYTHONPATH.length)) continue;
    if (rest === whole.length) return fallback;
    if (whole[rest] === "\n") return whole.slice(rest + 1).trim() || fallback;
  }
  return whole;
}
