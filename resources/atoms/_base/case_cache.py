"""What the dashboard made of each case the last time it read an output
folder, kept in the stand-in's state folder: a dashboard read again and again
during a run then reads only the cases whose data files changed.

A case's entry is taken again only when its data folder lists the same files,
each file its rows were read from is the same (inode, size, modification and
change times), and everything else they were made of (its `inputs`) is the
same. A file changed shortly before the entry was made may change again
within the same time stamp, so such an entry is never taken again: the next
read makes it anew.
"""

import contextlib
import hashlib
import json
import os
import time

from atoms._base import json_text
from atoms._base import state_files
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal

# Far more than the step between two time stamps of a file system; tests
# that change files only in ways a listing or a size shows may set it to 0.
RACY_NS = test_knobs.env_int("STANDIN_CACHE_RACY_MS", 1000) * 1_000_000


def _path(out):
    name = hashlib.sha1(os.path.abspath(out).encode("utf-8", "surrogateescape")).hexdigest()
    return state_files.state_path("inspect", name + ".json")


def _load(path):
    try:
        with whole_files.open_read(path) as f:
            # Written by save() alone, from values already read as standard JSON.
            value = json.loads(f.read().decode("utf-8", "surrogateescape"))
    except (OSError, ValueError, RecursionError, Refusal):
        return {}
    cases = value.get("cases") if isinstance(value, dict) else None
    return cases if isinstance(cases, dict) else {}


def listing(folder):
    """The names of the regular files in `folder`; empty when it cannot be listed."""
    with contextlib.suppress(OSError), os.scandir(folder) as entries:
        return sorted(e.name for e in entries if e.is_file())
    return []


def _stamp(folder, names, read, inputs):
    """A digest of what a case's rows are made of, and the newest time of the files read."""
    newest = 0
    times = []
    for name in read:
        try:
            st = os.stat(os.path.join(folder, name))
        except OSError:
            times.append(None)
            continue
        times.append((st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns))
        newest = max(newest, st.st_mtime_ns, st.st_ctime_ns)
    text = repr((names, read, times, inputs)).encode("utf-8", "surrogateescape")
    return hashlib.blake2b(text, digest_size=16).hexdigest(), newest


class CaseCache:
    """The entries of one output folder: those read at the start, and those
    this read takes again or makes, which save() keeps."""

    def __init__(self, out):
        self.path = _path(out)
        self.started = time.time_ns()
        self.old = _load(self.path)
        self.new = {}

    def take(self, pid, folder, names, inputs):
        """What was made of the case before, when nothing it was made of has changed; else None."""
        entry = self.old.get(pid)
        if not isinstance(entry, dict) or not entry.get("settled") or not isinstance(entry.get("read"), list):
            return None
        if _stamp(folder, names, entry["read"], inputs)[0] != entry.get("stamp"):
            return None
        self.new[pid] = entry
        return entry.get("made")

    def keep(self, pid, folder, names, read, inputs, made, settled=True):
        """Keeps `made`, made of the listed `names` and the files `read`, for
        the case; not `settled`: it is made anew next time whatever it holds."""
        read = sorted(read)
        stamp, newest = _stamp(folder, names, read, inputs)
        self.new[pid] = {
            "stamp": stamp,
            "read": read,
            "made": made,
            "settled": settled and newest < self.started - RACY_NS,
        }

    def save(self):
        """Writes the entries of this read (only when they differ from those
        read at the start). The cache only saves time: a write that fails
        leaves the one before, and names that JSON cannot hold keep no cache."""
        if self.new.keys() == self.old.keys() and all(self.new[k] is self.old[k] for k in self.new):
            return
        with contextlib.suppress(OSError, ValueError, UnicodeError, Refusal):
            text = json_text.compact({"cases": self.new})
            whole_files.write_bytes(self.path, text.encode("utf-8", "surrogateescape"), private=True)
