// The one reader of failure texts that views show. The runner puts its
// working folder in front of a child's standard error ("cwd=…",
// "PYTHONPATH=…", each on its own line) for whoever reads the logs; a view
// shows the user the reason alone: install paths tell them nothing. And a
// child that echoes its arguments would put a password or a token the page
// sent into the text: what the page sent is never shown back.

/** What a failure reads that gives no reason at all. */
export const UNKNOWN_ERROR = "未知错误";

const CWD = "cwd=";
const PYTHONPATH = "\nPYTHONPATH=";
const MASK = "***";

/** The text of a failure as a view shows it: the reason without the runner's
 *  leading "cwd=" and "PYTHONPATH=" lines, trimmed when they were there; every
 *  secret of `sent` (a password, a token the page passed to the command)
 *  shown as "***"; "未知错误" when no reason is left. */
export function failureText(error: unknown, sent: readonly string[] = []): string {
  return failureDetail(error, sent) || UNKNOWN_ERROR;
}

/** failureText, but "" when no reason is left, for a text that says the
 *  failure in its own words and adds the reason only when there is one. */
export function failureDetail(error: unknown, sent: readonly string[] = []): string {
  return masked(withoutRunnerLines(whole(error)), sent);
}

function whole(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return "";
  return String(error);
}

function withoutRunnerLines(text: string): string {
  if (!text.startsWith(CWD)) return text;
  // Both lines name the same folder, which may itself hold a line break:
  // the prefix is the one whose two folders agree.
  for (let at = text.indexOf(PYTHONPATH, CWD.length); at >= 0; at = text.indexOf(PYTHONPATH, at + 1)) {
    const folder = text.slice(CWD.length, at);
    const rest = at + PYTHONPATH.length + folder.length;
    if (!text.startsWith(folder, at + PYTHONPATH.length)) continue;
    if (rest === text.length) return "";
    if (text[rest] === "\n") return text.slice(rest + 1).trim();
  }
  return text;
}

/** Every secret as it was sent and as a JSON text would write it (a child
 *  may print the payload that carried it), longest first so a secret that
 *  holds another is masked whole. */
function masked(text: string, sent: readonly string[]): string {
  const forms = new Set<string>();
  for (const secret of sent) {
    if (!secret) continue;
    forms.add(secret);
    forms.add(JSON.stringify(secret).slice(1, -1));
  }
  let out = text;
  for (const form of [...forms].sort((a, b) => b.length - a.length)) out = out.split(form).join(MASK);
  return out;
}
