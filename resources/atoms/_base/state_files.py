"""The stand-in's own state under the data directory (.standin/), the lock
its children share, and the time stamp stored records carry."""

import contextlib
import datetime
import fcntl
import os
import stat

from atoms._base import paths
from atoms._base.refusal import Refusal


def now_iso():
    return datetime.datetime.now().isoformat(timespec="seconds")


def data_dir():
    return os.environ.get("KESTRELO_DATA_DIR") or paths.ROOT


def state_dir():
    path = os.path.join(data_dir(), ".standin")
    os.makedirs(path, exist_ok=True)
    return path


def state_path(*parts):
    return os.path.join(state_dir(), *parts)


@contextlib.contextmanager
def locked(lock_file=None):
    """Hold the state lock (or the lock `lock_file`): children run side by
    side and share the files."""
    path = lock_file or state_path(".lock")
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NONBLOCK | os.O_CLOEXEC, 0o666)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise Refusal(f"锁文件不是普通文件：{path}")
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(fd, fcntl.LOCK_UN)
    finally:
        os.close(fd)
