"""What the dashboard made of each case the last time it read an output
folder, kept in the stand-in's state folder: a dashboard read again and again
during a run then reads only the cases whose data files changed.

A case's entry is taken again only when its data folder and each file its
rows were read from are the same (inode, size, modification and change
times), and everything else they were made of (its `inputs`) is the same. A file changed shortly before the entry was made may change again
within the same time stamp, so such an entry is never taken again: the next
read makes it anew.
"""

import contextlib
import hashlib
import marshal
import os
import sys
import time

from atoms._base import state_files
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal

# Far more than the step between two time stamps of a file system; tests
# that change files only in ways a listing or a size shows may set it to 0.
RACY_NS = test_knobs.env_int("STANDIN_CACHE_RACY_MS", 1000) * 1_000_000


# The cache is written and read by this module alone, in the marshal format
# of the interpreter that wrote it: a 10,000-case cache is some 13 MB, which
# JSON takes a third of a second to read and to write, marshal a tenth of
# that. Another interpreter's file, or a damaged one, reads as no cache.
MAGIC = b"wrenby-inspect-cache 1 " + str(sys.version_info[:2]).encode("ascii") + b"\n"


def _path(out):
    name = hashlib.sha1(os.path.abspath(out).encode("utf-8", "surrogateescape")).hexdigest()
    return state_files.state_path("inspect", name + ".marshal")


def _load(path):
    try:
        with whole_files.open_read(path) as f:
            data = f.read()
        if not data.startswith(MAGIC):
            return {}
        value = marshal.loads(data[len(MAGIC) :])
    except (OSError, EOFError, ValueError, TypeError, Refusal):
        return {}
    return value if isinstance(value, dict) else {}


def _times(path):
    """(inode, size, modification and change times) of `path`, or None."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def _stamp(base, parts, inputs):
    """A digest of what an entry is made of, and the newest time in it (None
    when a part cannot be read, though the folder itself may be missing): the
    folder `base` and the files or folders `parts` in it (a part may be a path
    of its own). A folder's own times change with every entry made, removed
    or renamed in it; a file written over in place changes only its own."""
    times = [_times(base)] + [_times(part if part.startswith("/") else base + "/" + part) for part in parts]
    newest = max((max(t[2], t[3]) for t in times if t), default=0)
    if any(t is None for t in times[1:]):
        newest = None
    text = repr((parts, times, inputs)).encode("utf-8", "surrogateescape")
    return hashlib.blake2b(text, digest_size=16).hexdigest(), newest


class CaseCache:
    """The entries of one output folder (one per case, by its identifier, and
    one for the batch's cases): those read at the start, and those this read
    takes again or makes, which save() keeps."""

    def __init__(self, out):
        self.path = _path(out)
        self.started = time.time_ns()
        self.old = _load(self.path)
        self.new = {}

    def take(self, key, base, inputs):
        """What was made under `key` before, when nothing it was made of has changed; else None."""
        entry = self.old.get(key)
        if (
            not isinstance(entry, dict)
            or not entry.get("settled")
            or not isinstance(entry.get("parts"), list)
        ):
            return None
        if _stamp(base, entry["parts"], inputs)[0] != entry.get("stamp"):
            return None
        self.new[key] = entry
        return entry.get("made")

    def keep(self, key, base, parts, inputs, made, settled=True):
        """Keeps `made`, made of the folder `base` and its `parts`, under
        `key`; not `settled`: it is made anew next time whatever it holds, as
        it is when any of them cannot be read."""
        parts = sorted(parts)
        stamp, newest = _stamp(base, parts, inputs)
        self.new[key] = {
            "stamp": stamp,
            "parts": parts,
            "made": made,
            "settled": settled and newest is not None and newest < self.started - RACY_NS,
        }

    def save(self):
        """Writes the entries of this read (only when they differ from those
        read at the start). The cache only saves time: a write that fails
        leaves the one before."""
        if self.new.keys() == self.old.keys() and all(self.new[k] is self.old[k] for k in self.new):
            return
        with contextlib.suppress(OSError, ValueError, Refusal):
            whole_files.write_bytes(self.path, MAGIC + marshal.dumps(self.new), private=True)
