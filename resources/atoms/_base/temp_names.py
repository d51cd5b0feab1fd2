"""The names of the temporary files a writer makes beside a final name, and
which of them are left over.

A name is `.wrenby-tmp_<host>_<boot>_<pid>_<start>_<letters>[suffix]`:
hidden, so that every list of a folder's files passes over it, and marked
with the host, the boot and the writer's pid with its start time. Only a
name with the whole mark is ever taken for a temporary file, and only one of
this host and this boot whose writer is gone (or whose pid another process
holds now) is left over: a user's file that merely looks alike, and a file
that a writer on another machine sharing the folder has under way, are never
touched. The app's own hand-over folders carry the same mark
(src/lib/process_mark.hpp).
"""

import os
import re

KIND = ".wrenby-tmp"
# Exactly what fresh() makes: host bytes outside [A-Za-z0-9.-] become "-";
# the boot id without its dashes; the start time in clock ticks after boot.
_NAME = re.compile(
    r"\.wrenby-tmp_([A-Za-z0-9.-]{1,64})_([0-9a-f]{32})_([1-9][0-9]{0,6})_([0-9]{1,19})_[a-z0-9]{8}"
    r"(\.[A-Za-z0-9]+)?"
)
_HOST_OTHER = re.compile(rb"[^A-Za-z0-9.-]")
_NO_BOOT = "0" * 32
_LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789"
# Read once per process: a pid's start time, by pid (a fork has its own).
_boot = []
_starts = {}


def fresh(suffix=""):
    """A new temporary name for this process (random letters: try again on a
    clash)."""
    pid = os.getpid()
    if pid not in _starts:
        _starts[pid] = start_time(pid) or 0
    letters = "".join(_LETTERS[b % len(_LETTERS)] for b in os.urandom(8))
    return f"{KIND}_{host()}_{boot() or _NO_BOOT}_{pid}_{_starts[pid]}_{letters}{suffix}"


def is_temp(name):
    """True when `name` carries the whole mark of a temporary file."""
    return _NAME.fullmatch(name) is not None


def left_over(name):
    """True when `name` is a temporary file of this host and boot whose
    writer has gone: its pid is free, a zombie, or another process's."""
    match = _NAME.fullmatch(name)
    own_boot = boot()
    if not match or own_boot is None or match.group(1) != host() or match.group(2) != own_boot:
        return False
    pid, start = int(match.group(3)), int(match.group(4))
    try:
        state, started = _state_and_start(pid)
        return state in (b"Z", b"X") or started != start
    except (FileNotFoundError, ProcessLookupError):
        return _no_such_process(pid)
    except (OSError, IndexError, ValueError):
        return False


def _no_such_process(pid):
    # /proc may hide another user's processes: only the kernel's word counts.
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        return False
    return False


def host():
    name = _HOST_OTHER.sub(b"-", os.fsencode(os.uname().nodename))[:64]
    return name.decode("ascii") or "-"


def boot():
    """This boot's id as names hold it, or None when it cannot be read (then
    nothing is ever taken for left over)."""
    if not _boot:
        try:
            with open("/proc/sys/kernel/random/boot_id", "rb") as f:
                text = f.read().decode("ascii").strip().replace("-", "").lower()
        except (OSError, UnicodeDecodeError):
            text = ""
        _boot.append(text if re.fullmatch(r"[0-9a-f]{32}", text) else None)
    return _boot[0]


def start_time(pid):
    """The start time of process `pid` in clock ticks after boot (field 22 of
    its stat), or None."""
    try:
        return _state_and_start(pid)[1]
    except (OSError, IndexError, ValueError):
        return None


def _state_and_start(pid):
    # The name in parentheses may hold anything, a ")" included.
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return fields[0], int(fields[19])
