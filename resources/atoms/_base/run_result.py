"""How a module's run ends: one RESULT line and an exit code, the call log
tests read (secrets masked), and the runner-edge knobs around it."""

import contextlib
import json
import os
import signal
import sys
import time

from atoms._base import causes
from atoms._base import json_text
from atoms._base import stdout_lines
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal


def main(body):
    """Run `body(argv)` and end the process the way the runner expects.

    A dict result ends with exit 0 unless it says ok false (a result whose ok
    false is a normal outcome carries `_exit_zero`); refusals end with a RESULT
    carrying ok false (or, when silent, only a stderr line) and exit 1.
    """
    _log_call()
    _crash_if_asked()
    try:
        result = body(sys.argv[1:])
        code = 0 if result.get("ok", True) is not False else 1
        if result.pop("_exit_zero", False):
            code = 0
        json_text.compact(result)  # a result that is no standard JSON is refused here, not printed
    except Refusal as refusal:
        if refusal.silent:
            print(str(refusal), file=sys.stderr, flush=True)
            sys.exit(1)
        result = {"ok": False, "error": str(refusal), **refusal.extra}
        code = 1
    except Exception as exc:  # a stand-in bug must still end in one RESULT line
        result = {"ok": False, "error": causes.failure_text(exc)}
        code = 1
    _finish(result, code)


def _log_call():
    """Append this run's module and arguments to STANDIN_CALL_LOG, when set:
    tests read it to see which children started, and with what."""
    path = os.environ.get("STANDIN_CALL_LOG", "")
    if not path:
        return
    # A test knob: a log that cannot be written must not change the run.
    with contextlib.suppress(OSError):
        whole_files.append_line(path, json_text.compact([test_knobs.module_name(), *_masked(sys.argv[1:])]))


def _crash_if_asked():
    """STANDIN_CRASH_ON=text: a run one of whose arguments holds the text is
    killed at once, before any work, as a stop or a crash would end it."""
    text = os.environ.get("STANDIN_CRASH_ON", "")
    if text and any(text in arg for arg in sys.argv[1:]):
        os.kill(os.getpid(), signal.SIGKILL)


SECRET_FLAGS = ("--password", "--code", "--token", "--key", "--api-key", "--secret")
# A key is secret when, lower-cased and without "-" and "_", it is one of
# these or ends in one ("api_key", "courtPassword", "access-token").
SECRET_WORDS = ("token", "password", "passwd", "secret", "apikey", "key")
MASK = "***"


def _masked(argv):
    """The arguments with the value of every secret flag, and every secret
    value of a payload, hidden: the call log is a plain file that tests and
    developers read."""
    out = list(argv)
    for i, arg in enumerate(out[:-1]):
        if arg in SECRET_FLAGS:
            out[i + 1] = MASK
        elif arg == "--payload":
            out[i + 1] = _masked_payload(out[i + 1])
    return out


def _masked_payload(text):
    """A payload with its secrets hidden, whatever its shape: the value of
    every secret key at any depth, and every text or number that no key
    names (the payload itself, an element of a list), since such a value
    could be a password as well as anything else. One that is no JSON is
    hidden whole."""
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        return MASK
    masked = _mask_secrets(value, named=False)
    return text if masked == value else json_text.compact(masked)


def _mask_secrets(value, named):
    if isinstance(value, dict):
        return {
            k: (MASK if _secret_key(k) and v not in ("", None) else _mask_secrets(v, named=True))
            for k, v in value.items()
        }
    if isinstance(value, list):
        return [_mask_secrets(v, named=False) for v in value]
    if not named and isinstance(value, (str, int, float)) and not isinstance(value, bool) and value != "":
        return MASK
    return value


def _secret_key(key):
    plain = key.lower().replace("-", "").replace("_", "")
    return any(plain.endswith(word) for word in SECRET_WORDS)


def _finish(result, code):
    """Print the RESULT line, bent by the runner-edge knobs when asked."""
    if not test_knobs.knobs_apply():
        stdout_lines.say("RESULT " + json_text.compact(result))
        sys.exit(code)
    for i in range(test_knobs.env_int("STANDIN_STDERR_LINES", 0)):
        print(f"standin stderr {i + 1}", file=sys.stderr, flush=True)
    for i, size in enumerate(test_knobs.env_ints("STANDIN_STDOUT_LINE_BYTES")):
        stdout_lines.say(test_knobs.long_line(i, size))
    mode = os.environ.get("STANDIN_RESULT_MODE", "")
    if mode == "crash":
        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "malformed":
        stdout_lines.say('RESULT {"ok":tru')
    elif mode == "two":
        stdout_lines.say("RESULT " + json_text.compact({"ok": True, "which": "first"}))
        stdout_lines.say("RESULT " + json_text.compact({**result, "which": "last"}))
    elif mode == "ok-false-error":
        stdout_lines.say("RESULT " + json_text.compact({"ok": False, "error": "模拟失败（STANDIN_RESULT_MODE）"}))
        code = 1
    elif mode == "ok-false-errors":
        stdout_lines.say("RESULT " + json_text.compact({"ok": False, "errors": ["模拟失败一", "模拟失败二"]}))
        code = 1
    elif mode != "none":
        stdout_lines.say("RESULT " + json_text.compact(result))
    if os.environ.get("STANDIN_EXIT", "") != "":
        code = test_knobs.env_int("STANDIN_EXIT", code)
    linger = test_knobs.env_int("STANDIN_CLOSE_STDOUT_THEN_SLEEP", 0)
    if linger:
        sys.stdout.flush()
        os.close(1)
        time.sleep(linger / 1000)
        os._exit(code)
    sys.exit(code)
