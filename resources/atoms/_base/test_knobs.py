"""The STANDIN_* knobs tests turn: delays, holds, a grandchild, and which
modules the runner-edge knobs bend (STANDIN_TARGET)."""

import os
import subprocess
import sys
import time

from atoms._base import stdout_lines


def module_name():
    spec = getattr(sys.modules.get("__main__"), "__spec__", None)
    return spec.name if spec else os.path.basename(sys.argv[0])


def knobs_apply():
    target = os.environ.get("STANDIN_TARGET", "")
    if not target:
        return True
    return module_name() in [t.strip() for t in target.split(",")]


def env_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


def delay():
    """Sleep STANDIN_DELAY_MS, so tests can pause or stop a long run midway."""
    ms = env_int("STANDIN_DELAY_MS", 0)
    if ms > 0:
        time.sleep(ms / 1000)


def hold(variable):
    """Wait while the file the environment variable names exists (at most
    120 s), so a test can make an answer land only once the page has moved
    on: it removes the file when it is ready for the answer."""
    path = os.environ.get(variable, "")
    deadline = time.monotonic() + 120
    while path and os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)


def spawn_grandchild_if_asked():
    """Start a sleeping grandchild in our process group (STANDIN_SPAWN_GRANDCHILD).

    Its standard streams go nowhere so it never holds our stdout pipe open; a
    test checks that stopping the run leaves it dead.
    """
    value = os.environ.get("STANDIN_SPAWN_GRANDCHILD", "")
    if value in ("", "0"):
        return
    seconds = 300 if value == "1" else env_int("STANDIN_SPAWN_GRANDCHILD", 300)

    child = subprocess.Popen(
        [sys.executable, "-c", f"import time; time.sleep({seconds})"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        close_fds=True,
    )
    stdout_lines.say(f"GRANDCHILD {child.pid}")
