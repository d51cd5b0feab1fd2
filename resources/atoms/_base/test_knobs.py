"""The STANDIN_* knobs tests turn: delays, holds, kills at a named point,
and which modules the runner-edge knobs bend (STANDIN_TARGET)."""

import os
import signal
import sys
import time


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


def env_ints(name):
    """The whole numbers of a comma-separated variable; none when unset."""
    try:
        return [int(v) for v in os.environ.get(name, "").split(",") if v.strip()]
    except ValueError:
        return []


def long_line(i, size):
    """Line `i` of exactly `size` bytes of UTF-8 (at least its label's):
    "长行<i>:", then Chinese and ASCII characters, so a piece cut anywhere
    falls among characters of several lengths."""
    label = f"长行{i}:"
    unit = "案件材料abc"
    room = max(0, size - len(label.encode()))
    whole = room // len(unit.encode())
    fill = unit * whole
    return label + fill + "x" * (room - len(fill.encode()))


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


def kill_at(point, row):
    """SIGKILL this process when STANDIN_KILL_AT is `<point>:<row>` (a row
    counted from 1), so a test can see what a run killed exactly there
    leaves behind, instead of killing it at a random moment."""
    if os.environ.get("STANDIN_KILL_AT", "") == f"{point}:{row}" and knobs_apply():
        os.kill(os.getpid(), signal.SIGKILL)
