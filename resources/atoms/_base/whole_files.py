"""Files read without blocking, and files written whole or not at all: every
file written at a final name is first written under a hidden temporary name
(temp_names) in the same folder, and takes its name only once complete."""

import contextlib
import ctypes
import errno
import os
import stat
import time

from atoms._base import causes
from atoms._base import json_text
from atoms._base import paths
from atoms._base import temp_names
from atoms._base.refusal import FileFault, Refusal


def read_json(path, default):
    """The JSON in `path`, or `default` when the file does not exist.

    A damaged file is refused rather than taken as empty, so that the next
    write cannot silently replace what was there.
    """
    try:
        # Bytes decoded at once: a text stream costs more than the parse of a small file.
        with open_read(path) as f:
            return json_text.loads(f.read().decode("utf-8"))
    except FileNotFoundError:
        return default
    except (OSError, ValueError, RecursionError) as exc:
        raise Refusal(f"读取 {os.path.basename(path)} 失败: {causes.cause_of(exc)}")


def write_json(path, obj, private=False):
    write_text(path, json_text.standard_json(obj, indent=2) + "\n", private)


def write_text(path, text, private=False, only_file=False):
    write_bytes(path, text.encode("utf-8"), private, only_file=only_file)


def write_bytes(path, data, private=False, new=False, only_file=False):
    with whole_file(path, private, new=new, only_file=only_file) as f:
        f.write(data)


COPY_CHUNK = 1 << 20
_swept = set()


def open_read(path, follow=True):
    """`path` opened for reading, as a binary file; a FileFault unless it is
    a regular file. Opened without blocking: a FIFO or a device named where a
    file is expected would otherwise hold the run for ever."""
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | (0 if follow else os.O_NOFOLLOW)
    fd = os.open(path, flags)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise FileFault("不是普通文件", path)
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_text_file(path, encoding="utf-8"):
    """The text of a regular file (see open_read)."""
    with open_read(path) as f:
        return f.read().decode(encoding)


def check_target(path):
    """A FileFault unless `path` is absent or a regular file: a written file
    replaces only a file, never a link, a folder, a FIFO or a device."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return
    if stat.S_ISREG(info.st_mode):
        return
    if stat.S_ISLNK(info.st_mode):
        raise FileFault("目标是链接", path)
    if stat.S_ISDIR(info.st_mode):
        raise FileFault("目标是目录", path)
    raise FileFault("目标不是普通文件", path)


@contextlib.contextmanager
def whole_file(path, private=False, new=False, only_file=False, suffix=""):
    """A binary file that takes the name `path` only once the block has
    ended well: readers and a kill never see half a file at `path`, and a
    failed block leaves `path` as it was.

    With `new`, nothing standing at `path` is ever replaced, even a file that
    appeared while the block ran (FileExistsError); with `only_file`, only a
    regular file is (check_target: for paths the user chose); otherwise
    whatever stands there is replaced, a link included, never written
    through. The temporary file starts owner-only; a file that is not
    `private` gets the usual permissions of the user's umask before it takes
    its name.
    """
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    if new and os.path.lexists(path):
        raise FileExistsError(errno.EEXIST, "目标已存在", path)
    if only_file:
        check_target(path)
    sweep_temps(folder)
    fd, tmp = _new_temp(folder, suffix)
    try:
        with os.fdopen(fd, "wb") as f:
            yield f
        if not private:
            os.chmod(tmp, 0o666 & ~_umask())
        if new:
            rename_new(tmp, path)
        else:
            if only_file:
                check_target(path)
            os.replace(tmp, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(tmp)
        raise


def _new_temp(folder, suffix):
    """(fd, absolute path) of an owner-only file made exclusively in `folder`
    under a fresh temporary name."""
    flags = os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
    for _ in range(100):
        path = os.path.join(folder, temp_names.fresh(suffix))
        try:
            return os.open(path, flags, 0o600), os.path.abspath(path)
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, "没有可用的临时文件名", folder)


def copy_whole(src, dst, new=True, on_chunk=None, durable=False, follow=False):
    """Copies the regular file `src` (a link there is refused unless
    `follow`) to `dst` whole or not at all (see whole_file); a copy that
    ends at another size than the source had is refused. A `durable` copy
    is on the disk before it takes its name: for a move, whose source goes.

    After each MiB the copy waits while the file STANDIN_COPY_HOLD names
    exists, so that a test can kill it half-way; `on_chunk(src)` runs there
    too (a knob's fault)."""
    hold = os.environ.get("STANDIN_COPY_HOLD", "")
    with open_read(src, follow=follow) as source:
        size = os.fstat(source.fileno()).st_size
        with whole_file(dst, new=new) as out:
            written = 0
            while True:
                chunk = source.read(COPY_CHUNK)
                if not chunk:
                    break
                out.write(chunk)
                written += len(chunk)
                if on_chunk:
                    on_chunk(src)
                while hold and os.path.lexists(hold):
                    out.flush()
                    time.sleep(0.01)
            out.flush()
            if written != size or os.fstat(out.fileno()).st_size != size:
                raise Refusal(f"复制不完整：源文件在复制时有变动：{paths.shown(src)}")
            if durable:
                os.fsync(out.fileno())


def rename_new(src, dst):
    """Gives `src` the name `dst` in one step, never over anything standing
    there (FileExistsError): renameat2 with RENAME_NOREPLACE, else a hard
    link and an unlink (a folder: its name claimed by an empty folder)."""
    try:
        _renameat2_noreplace(src, dst)
        return
    except FileExistsError:
        raise
    except OSError as exc:
        if exc.errno not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP, errno.ENOTSUP):
            raise
    if os.path.isdir(src) and not os.path.islink(src):
        os.mkdir(dst)
        try:
            os.rename(src, dst)
        except BaseException:
            with contextlib.suppress(OSError):
                os.rmdir(dst)
            raise
        return
    try:
        os.link(src, dst, follow_symlinks=False)
    except OSError as exc:
        if exc.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.EMLINK):
            raise
        # No hard links here (a FAT stick): look, then rename, as close together as it gets.
        if os.path.lexists(dst):
            raise FileExistsError(errno.EEXIST, "目标已存在", dst) from None
        os.rename(src, dst)
        return
    os.unlink(src)


_renameat2 = []


def _renameat2_noreplace(src, dst):
    if not _renameat2:
        libc = ctypes.CDLL(None, use_errno=True)
        _renameat2.append(getattr(libc, "renameat2", None))
    call = _renameat2[0]
    if call is None:
        raise OSError(errno.ENOSYS, "renameat2")

    at_fdcwd, noreplace = -100, 1
    if call(at_fdcwd, os.fsencode(src), at_fdcwd, os.fsencode(dst), noreplace) != 0:
        code = ctypes.get_errno()
        if code == errno.EEXIST:
            raise FileExistsError(code, "目标已存在", dst)
        raise OSError(code, os.strerror(code), src, None, dst)


def sweep_temps(folder):
    """Removes, once per run and folder, the temporary files that a writer
    killed half-way left in `folder` (temp_names.left_over): nothing else."""
    if folder in _swept:
        return
    _swept.add(folder)
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    for entry in entries:
        if not temp_names.left_over(entry.name):
            continue
        try:
            if stat.S_ISREG(entry.stat(follow_symlinks=False).st_mode):
                os.unlink(entry.path)
        except OSError:
            continue


def append_line(path, line, private=False):
    """Appends one line to a log file in one write; a FileFault for a path
    that is no regular file (a FIFO there would hold the run)."""
    flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC
    fd = os.open(path, flags, 0o600 if private else 0o666)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise FileFault("不是普通文件", path)
        os.set_blocking(fd, True)
        data = (line if line.endswith("\n") else line + "\n").encode("utf-8", "surrogateescape")
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view) :]
    finally:
        os.close(fd)


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask
