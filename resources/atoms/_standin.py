"""Shared plumbing of the stand-in modules.

Flag parsing, the RESULT line and the test knobs around it, JSON state files
under the data directory, name checks, ledger reading, case-folder discovery
and two tiny document writers. Standard library only.

Every child pays for what it imports before it does anything, and most
actions are quick: modules that only some actions need are imported where
they are used, not here.
"""
import contextlib
import errno
import json
import math
import os
import re
import stat
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Refusal(Exception):
    """A refusal the caller should see. `extra` keys go into the RESULT object.

    `silent` refusals print no RESULT at all: callers that treat any result
    object as success (create/update/delete of batches) must see a failed run.
    """

    def __init__(self, message, silent=False, **extra):
        super().__init__(message)
        self.silent = silent
        self.extra = extra


# ---------------------------------------------------------------- flags


def parse(argv, values=(), bools=(), actions=None):
    """Split argv into (action, {flag: value}).

    `actions` maps an action word to (value flags, bare flags); without it the
    module has no action word and `values`/`bools` apply. A value flag takes the
    next element whatever it looks like: case folders from outside packages may
    begin with "-" and empty values must survive. No prefix matching.

    Every value flag `--x` may come as `--x-file PATH` instead: the value is
    that file's content. The app hands over this way a list too long for its
    command line.
    """
    args = list(argv)
    action = None
    if actions is not None:
        if not args:
            raise Refusal("缺少动作，可用: " + ", ".join(actions))
        action = args.pop(0)
        if action not in actions:
            raise Refusal(f"未知动作: {action}")
        values, bools = actions[action]
    opts = {}
    i = 0
    while i < len(args):
        arg = args[i]
        if not arg.startswith("--"):
            raise Refusal(f"多余的参数: {arg}")
        name = arg[2:]
        if name in opts:
            raise Refusal(f"参数重复: {arg}")
        if name in bools:
            opts[name] = True
            i += 1
        elif name in values:
            if i + 1 >= len(args):
                raise Refusal(f"参数 {arg} 缺少取值")
            opts[name] = args[i + 1]
            i += 2
        elif name.endswith(FILE_SUFFIX) and name[: -len(FILE_SUFFIX)] in values:
            if i + 1 >= len(args):
                raise Refusal(f"参数 {arg} 缺少取值")
            base = name[: -len(FILE_SUFFIX)]
            if base in opts:
                raise Refusal(f"参数重复: --{base}")
            opts[base] = value_file(args[i + 1], arg)
            i += 2
        else:
            raise Refusal(f"未知参数: {arg}")
    return action, opts


FILE_SUFFIX = "-file"


def _file_bytes(path, flag):
    """The bytes of the regular file `path`, named by `flag`. Never blocks on a
    FIFO and never follows a link in the last step."""
    try:
        with open_read(path, follow=False) as f:
            return f.read()
    except OSError as exc:
        raise Refusal(f"读取 {flag} 失败: {cause_of(exc)}：{shown(path)}") from None


def value_file(path, flag):
    """A flag's value kept in a file, read as the command line would give it."""
    return os.fsdecode(_file_bytes(path, flag))


def list_file(path, flag):
    """The values of a flag that takes several, kept in a file: each value
    ended by a NUL byte (no argument can hold one)."""
    data = _file_bytes(path, flag)
    if data and not data.endswith(b"\0"):
        raise Refusal(f"读取 {flag} 失败: 每一项须以 NUL 字节结束")
    return [os.fsdecode(part) for part in data.split(b"\0")[:-1]]


def require(opts, flags):
    """Refuse unless every flag of `flags` was given; an empty value counts as given."""
    for flag in flags:
        if flag not in opts:
            raise Refusal(f"缺少参数 --{flag}")


def need(opts, name):
    """The value of a required flag; empty text counts as missing."""
    value = opts.get(name)
    if value is None or value == "":
        raise Refusal(f"缺少参数 --{name}")
    return value


def count(opts, name, default):
    """A non-negative whole number flag."""
    if name not in opts:
        return default
    text = opts[name]
    if not re.fullmatch(r"\d+", text):
        raise Refusal(f"--{name} 须为非负整数: {text}")
    return int(text)


# ---------------------------------------------------------------- output


def say(line):
    # A name that is not UTF-8 (kept by Python as surrogates) is printed as
    # the application reads it; printed as it is, it would end the child
    # wherever the locale's output is strict.
    print(shown(line), flush=True)


def marker(tag, obj):
    say(tag + " " + compact(obj))


def compact(obj):
    return standard_json(obj, separators=(",", ":"))


def standard_json(obj, **options):
    """`obj` as standard JSON text. NaN and the infinities have no standard
    form (Python would write NaN or Infinity, which no JSON reader takes):
    such a value is refused, naming where it sits."""
    try:
        return json.dumps(obj, ensure_ascii=False, allow_nan=False, **options)
    except ValueError:
        where, value = _non_finite_at(obj) or ("?", "?")
        raise Refusal(f"数值超出标准 JSON 的范围，无法写出：{where} = {value}") from None


def _non_finite_at(obj, path=""):
    """(key path, value as Python spells it) of the first NaN or infinity in
    `obj`; None when there is none."""
    if isinstance(obj, float):
        return None if math.isfinite(obj) else (path or "值", json.dumps(obj))
    if isinstance(obj, dict):
        items = ((f"{path}.{key}" if path else str(key), value) for key, value in obj.items())
    elif isinstance(obj, (list, tuple)):
        items = ((f"{path}[{i}]", value) for i, value in enumerate(obj))
    else:
        return None
    for where, value in items:
        found = _non_finite_at(value, where)
        if found:
            return found
    return None


def loads(text):
    """Standard JSON only: NaN, Infinity and numbers beyond a double's range
    (1e400 reads as infinity) are refused with ValueError, so that a stored
    file cannot bring such a value into a RESULT."""
    return json.loads(text, parse_constant=_no_constant, parse_float=_finite_float, parse_int=_finite_int)


def _no_constant(name):
    raise ValueError(f"不是标准 JSON 的数值: {name}")


def _finite_float(text):
    value = float(text)
    if math.isinf(value):
        raise ValueError(f"数值超出范围: {text}")
    return value


def _finite_int(text):
    value = int(text)
    try:
        float(value)
    except OverflowError:
        raise ValueError(f"数值超出范围: {text[:20]}…（{len(text)} 位）") from None
    return value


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
        compact(result)  # a result that is no standard JSON is refused here, not printed
    except Refusal as refusal:
        if refusal.silent:
            print(str(refusal), file=sys.stderr, flush=True)
            sys.exit(1)
        result = {"ok": False, "error": str(refusal), **refusal.extra}
        code = 1
    except Exception as exc:  # a stand-in bug must still end in one RESULT line
        result = {"ok": False, "error": failure_text(exc)}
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
        append_line(path, compact([_module_name(), *_masked(sys.argv[1:])]))


def _crash_if_asked():
    """STANDIN_CRASH_ON=text: a run one of whose arguments holds the text is
    killed at once, before any work, as a stop or a crash would end it."""
    text = os.environ.get("STANDIN_CRASH_ON", "")
    if text and any(text in arg for arg in sys.argv[1:]):
        import signal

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
    """A payload with the values of its secret keys hidden, at any depth. One
    that is no JSON, or a bare text, could hold a secret anywhere: hidden
    whole."""
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        return MASK
    if isinstance(value, str):
        return MASK
    masked = _mask_secrets(value)
    return text if masked == value else compact(masked)


def _mask_secrets(value):
    if isinstance(value, dict):
        return {
            k: (MASK if _secret_key(k) and v not in ("", None) else _mask_secrets(v))
            for k, v in value.items()
        }
    if isinstance(value, list):
        return [_mask_secrets(v) for v in value]
    return value


def _secret_key(key):
    plain = key.lower().replace("-", "").replace("_", "")
    return any(plain.endswith(word) for word in SECRET_WORDS)


def _module_name():
    spec = getattr(sys.modules.get("__main__"), "__spec__", None)
    return spec.name if spec else os.path.basename(sys.argv[0])


def _knobs_apply():
    target = os.environ.get("STANDIN_TARGET", "")
    if not target:
        return True
    return _module_name() in [t.strip() for t in target.split(",")]


def _finish(result, code):
    """Print the RESULT line, bent by the runner-edge knobs when asked."""
    if not _knobs_apply():
        say("RESULT " + compact(result))
        sys.exit(code)
    for i in range(_env_int("STANDIN_STDERR_LINES", 0)):
        print(f"standin stderr {i + 1}", file=sys.stderr, flush=True)
    mode = os.environ.get("STANDIN_RESULT_MODE", "")
    if mode == "crash":
        import signal

        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "malformed":
        say('RESULT {"ok":tru')
    elif mode == "two":
        say("RESULT " + compact({"ok": True, "which": "first"}))
        say("RESULT " + compact({**result, "which": "last"}))
    elif mode == "ok-false-error":
        say("RESULT " + compact({"ok": False, "error": "模拟失败（STANDIN_RESULT_MODE）"}))
        code = 1
    elif mode == "ok-false-errors":
        say("RESULT " + compact({"ok": False, "errors": ["模拟失败一", "模拟失败二"]}))
        code = 1
    elif mode != "none":
        say("RESULT " + compact(result))
    if os.environ.get("STANDIN_EXIT", "") != "":
        code = _env_int("STANDIN_EXIT", code)
    linger = _env_int("STANDIN_CLOSE_STDOUT_THEN_SLEEP", 0)
    if linger:
        sys.stdout.flush()
        os.close(1)
        time.sleep(linger / 1000)
        os._exit(code)
    sys.exit(code)


def _env_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


def delay():
    """Sleep STANDIN_DELAY_MS, so tests can pause or stop a long run midway."""
    ms = _env_int("STANDIN_DELAY_MS", 0)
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
    seconds = 300 if value == "1" else _env_int("STANDIN_SPAWN_GRANDCHILD", 300)
    import subprocess

    child = subprocess.Popen(
        [sys.executable, "-c", f"import time; time.sleep({seconds})"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        close_fds=True,
    )
    say(f"GRANDCHILD {child.pid}")


def now_iso():
    import datetime

    return datetime.datetime.now().isoformat(timespec="seconds")


# ---------------------------------------------------------------- state


def data_dir():
    return os.environ.get("KESTRELO_DATA_DIR") or ROOT


def state_dir():
    path = os.path.join(data_dir(), ".standin")
    os.makedirs(path, exist_ok=True)
    return path


def state_path(*parts):
    return os.path.join(state_dir(), *parts)


def read_json(path, default):
    """The JSON in `path`, or `default` when the file does not exist.

    A damaged file is refused rather than taken as empty, so that the next
    write cannot silently replace what was there.
    """
    try:
        # Bytes decoded at once: a text stream costs more than the parse of a small file.
        with open_read(path) as f:
            return loads(f.read().decode("utf-8"))
    except FileNotFoundError:
        return default
    except (OSError, ValueError, RecursionError) as exc:
        raise Refusal(f"读取 {os.path.basename(path)} 失败: {cause_of(exc)}")


def write_json(path, obj, private=False):
    write_text(path, standard_json(obj, indent=2) + "\n", private)


def write_text(path, text, private=False, only_file=False):
    write_bytes(path, text.encode("utf-8"), private, only_file=only_file)


def write_bytes(path, data, private=False, new=False, only_file=False):
    with whole_file(path, private, new=new, only_file=only_file) as f:
        f.write(data)


# ---------------------------------------------------------------- whole files

# Every file written at a final name is first written under a hidden name of
# this form in the same folder (".tmp-<pid>-<random>"): the case lists, the
# materials and the exports skip hidden names, so a half file is never seen,
# and the pid tells the next writer there whether its writer still runs.
TEMP_PREFIX = ".tmp-"
# Exactly what whole_file makes (mkstemp's eight characters, an optional
# suffix), so that nothing else of that look in a user's folder is touched.
_TEMP_NAME = re.compile(r"\.tmp-(\d+)-[a-z0-9_]{8}(\.[A-Za-z0-9]+)?")
# A temporary file untouched this long is left over whoever holds its pid
# now (pids are reused).
STALE_SECONDS = 24 * 3600
COPY_CHUNK = 1 << 20
_swept = set()


class FileFault(OSError):
    """A file refused for what it is (a link, a FIFO, a folder) rather than
    by the system; `cause` is its text. An OSError, so that every handler of
    a failed read or write takes it as one."""

    def __init__(self, cause, path):
        super().__init__(None, cause, path)
        self.cause = cause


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
    import tempfile

    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    if new and os.path.lexists(path):
        raise FileExistsError(errno.EEXIST, "目标已存在", path)
    if only_file:
        check_target(path)
    sweep_temps(folder)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=f"{TEMP_PREFIX}{os.getpid()}-", suffix=suffix)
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
                raise Refusal(f"复制不完整：源文件在复制时有变动：{shown(src)}")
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
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        _renameat2.append(getattr(libc, "renameat2", None))
    call = _renameat2[0]
    if call is None:
        raise OSError(errno.ENOSYS, "renameat2")
    import ctypes

    at_fdcwd, noreplace = -100, 1
    if call(at_fdcwd, os.fsencode(src), at_fdcwd, os.fsencode(dst), noreplace) != 0:
        code = ctypes.get_errno()
        if code == errno.EEXIST:
            raise FileExistsError(code, "目标已存在", dst)
        raise OSError(code, os.strerror(code), src, None, dst)


def sweep_temps(folder):
    """Removes, once per run and folder, the temporary files that a writer
    killed half-way left in `folder`: those whose process is gone, and any
    untouched for STALE_SECONDS."""
    if folder in _swept:
        return
    _swept.add(folder)
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    now = time.time()
    for entry in entries:
        match = entry.name.startswith(TEMP_PREFIX) and _TEMP_NAME.fullmatch(entry.name)
        if not match:
            continue
        try:
            info = entry.stat(follow_symlinks=False)
            if stat.S_ISREG(info.st_mode) and _left_over(int(match.group(1)), info, now):
                os.unlink(entry.path)
        except OSError:
            continue


def _left_over(pid, info, now):
    if now - info.st_mtime > STALE_SECONDS:
        return True
    if pid == os.getpid():
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        return False
    return _zombie(pid)


def _zombie(pid):
    """True when `pid` has ended and only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] == b"Z"
    except (OSError, IndexError):
        return False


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


# ---------------------------------------------------------------- causes

# The system's errors in the words of this program: a refusal never shows a
# raw "[Errno …]" text, nor the hidden name of a temporary file.
_CAUSES = {
    errno.ENOENT: "文件不存在",
    errno.EACCES: "没有权限",
    errno.EPERM: "没有权限",
    errno.ENOSPC: "磁盘已满",
    errno.EDQUOT: "磁盘配额已满",
    errno.EISDIR: "目标是目录",
    errno.ENOTDIR: "路径中有一段不是目录",
    errno.EEXIST: "目标已存在",
    errno.ENOTEMPTY: "目录不为空",
    errno.EROFS: "磁盘为只读",
    errno.ENAMETOOLONG: "名称过长",
    errno.ELOOP: "路径是链接",
    errno.EIO: "读写出错（设备输入输出错误）",
    errno.EBUSY: "文件正被占用",
    errno.ETXTBSY: "文件正被占用",
    errno.EMFILE: "打开的文件过多",
    errno.ENFILE: "打开的文件过多",
    errno.EXDEV: "不能跨磁盘移动",
    errno.ENXIO: "不是普通文件",
    errno.ENODEV: "不是普通文件",
    errno.EFBIG: "文件过大",
    errno.ECONNREFUSED: "连接被拒绝",
    errno.ECONNRESET: "连接被对方重置",
    errno.ECONNABORTED: "连接被中止",
    errno.EPIPE: "连接已断开",
    errno.ETIMEDOUT: "连接超时",
    errno.EHOSTUNREACH: "主机不可达",
    errno.ENETUNREACH: "网络不可达",
    errno.EADDRNOTAVAIL: "地址不可用",
}


def cause_of(exc):
    """What went wrong, in plain words, for an OSError or a damaged text."""
    if isinstance(exc, FileFault):
        return exc.cause
    if type(exc).__name__ == "URLError":  # urllib's wrapper of the socket's error
        reason = getattr(exc, "reason", None)
        return cause_of(reason) if isinstance(reason, BaseException) else f"无法连接：{reason}"
    if isinstance(exc, TimeoutError):
        return "连接超时"
    if type(exc).__name__ == "gaierror":
        return "无法解析服务器地址"
    if type(exc).__name__.startswith("SSL"):
        return "安全连接（TLS）失败"
    if isinstance(exc, OSError):
        if exc.errno in _CAUSES:
            return _CAUSES[exc.errno]
        return f"系统错误（{errno.errorcode.get(exc.errno, exc.errno) if exc.errno else '未知'}）"
    if isinstance(exc, UnicodeDecodeError):
        return "不是 UTF-8 文本"
    if isinstance(exc, json.JSONDecodeError):
        return f"不是有效的 JSON（第 {exc.lineno} 行第 {exc.colno} 列）"
    if isinstance(exc, RecursionError):
        return "嵌套层数过多"
    return str(exc)


def os_failure(exc):
    """cause_of(exc), with the path it concerns when there is one: a
    temporary file is named by the file it was to become, or its folder."""
    where = exc.filename if isinstance(exc, OSError) else None
    if isinstance(where, bytes):
        where = os.fsdecode(where)
    if isinstance(where, str) and os.path.basename(where).startswith(TEMP_PREFIX):
        other = exc.filename2
        where = os.fsdecode(other) if other else os.path.dirname(where)
    return f"{cause_of(exc)}：{shown(where)}" if isinstance(where, str) and where else cause_of(exc)


def _network(exc):
    name = type(exc).__name__
    return (
        isinstance(exc, (ConnectionError, TimeoutError))
        or name in ("URLError", "gaierror", "herror")
        or name.startswith("SSL")
    )


def reason_of(exc):
    """The text of a refusal, or of an OSError in plain words (os_failure)."""
    return os_failure(exc) if isinstance(exc, OSError) else str(exc)


def failure_text(exc):
    """The error of a run that ended on an exception nothing handled."""
    if _network(exc):
        return f"网络连接失败: {cause_of(exc)}"
    if isinstance(exc, OSError):
        return f"文件读写失败: {os_failure(exc)}"
    return f"内部错误: {type(exc).__name__}: {exc}"


@contextlib.contextmanager
def locked(lock_file=None):
    """Hold the state lock (or the lock `lock_file`): children run side by
    side and share the files."""
    import fcntl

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


def settings_object(text):
    """The JSON object a settings payload holds; a Refusal when it holds none."""
    try:
        value = json.loads(text)
    except ValueError as exc:
        raise Refusal(f"设置不是有效的 JSON：{exc}")
    if not isinstance(value, dict):
        raise Refusal("设置须为 JSON 对象")
    return value


# ---------------------------------------------------------------- names


def check_name(value, what):
    """Refuse a name that could leave the folder it names something in."""
    if value is None or value.strip() == "" or value in (".",):
        raise Refusal(f"{what}不能为空")
    if "\0" in value:
        raise control_refusal(value, what)
    if "/" in value or "\\" in value or ".." in value:
        raise Refusal(f"{what}不能包含 / \\ 或 ..: {value}")
    return value


NAME_BYTES = 255


def check_new_name(value, what):
    """Refuse a name about to be given that could not name a file everywhere it goes.

    On top of check_name: at most 255 bytes in UTF-8 (a file name's limit) and
    no control characters (line breaks, tabs and the like). Names stored before
    these rules still work: only new names are checked.
    """
    check_name(value, what)
    return _check_made(value, what)


def check_file_name(value, what):
    """Refuse a file or folder name about to be made that is not one plain
    path component: empty, "." or "..", holding "/" or "\\", or failing the
    rules of new names (length, control characters). Unlike check_name, ".."
    inside a longer name ("合同..pdf") is a name like any other."""
    if value is None or value.strip() == "":
        raise Refusal(f"{what}不能为空")
    if value in (".", ".."):
        raise Refusal(f"{what}不能为 . 或 ..")
    if "\0" in value:
        raise control_refusal(value, what)
    if "/" in value or "\\" in value:
        raise Refusal(f"{what}不能包含 / 或 \\: {value}")
    return _check_made(value, what)


def _check_made(value, what):
    size = len(value.encode("utf-8", "surrogateescape"))
    if size > NAME_BYTES:
        raise Refusal(f"{what}过长：{size} 字节，最多 {NAME_BYTES} 字节（UTF-8）")
    if any(ord(ch) < 0x20 or 0x7F <= ord(ch) <= 0x9F for ch in value):
        raise control_refusal(value, what)
    return value


def control_refusal(value, what):
    return Refusal(f"{what}不能包含控制字符（换行、制表符等）: {value!r}")


def inside(base, path):
    """True when `path` resolves to `base` or below it (links resolved)."""
    base = os.path.realpath(base)
    path = os.path.realpath(path)
    return os.path.commonpath([base, path]) == base


def from_root(path):
    """A stored path made absolute against the project root."""
    return path if os.path.isabs(path) else os.path.join(ROOT, path)


# ---------------------------------------------------------------- cases


def case_folders(cases_dir):
    """Case folders below `cases_dir`, "/"-joined and sorted byte-wise, named
    as scan_case_folders() names them."""
    return scan_case_folders(cases_dir)[0]


NOT_UTF8 = "文件夹名不是有效的 UTF-8，请重命名后再处理: {}"
NOT_UTF8_FILE = "文件名不是有效的 UTF-8，请重命名后再处理: {}"


def scan_case_folders(cases_dir):
    """(case folders, undecodable) below `cases_dir`.

    A folder is a case when it holds a regular file or no sub-folder; hidden
    entries and symbolic links are never followed, so discovery agrees with
    the application's case list. A path that is not valid UTF-8 is named as
    the application names it (shown()) and walked on by its own bytes; such a
    name opens nothing on disk, so it is also in `undecodable` (unless a
    folder truly has that name), for the steps to refuse by name.
    """
    found = {}

    def walk(rel):
        here = os.path.join(cases_dir, rel) if rel else cases_dir
        try:
            entries = list(os.scandir(here))
        except OSError:
            return
        subs, has_file = [], False
        for entry in entries:
            if entry.name.startswith("."):
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    subs.append(entry.name)
                elif entry.is_file(follow_symlinks=False):
                    has_file = True
            except OSError:
                continue
        if rel and (has_file or not subs):
            name = shown(rel)
            found[name] = found.get(name, False) or decodable(rel)
            return
        for name in sorted(subs, key=lambda n: _bytes(shown(n))):
            walk(f"{rel}/{name}" if rel else name)

    walk("")
    folders = sorted(found, key=_bytes)
    return folders, {name for name in folders if not found[name]}


def shown(name):
    """A file name as text the way the application shows it: each invalid
    UTF-8 sequence of its bytes replaced by U+FFFD, as the app decodes.
    A surrogate that stands for no byte (from a JSON escape) becomes U+FFFD
    too."""
    try:
        raw = name.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raw = name.encode("utf-8", "surrogatepass")
    return raw.decode("utf-8", "replace")


def decodable(name):
    """True when a file name (as the system gave it) is valid UTF-8."""
    return shown(name) == name


def _bytes(text):
    return text.encode("utf-8", "surrogateescape")


def material_files(folder_path):
    """Regular files directly in a case folder, hidden ones left out."""
    try:
        entries = sorted(os.scandir(folder_path), key=lambda e: _bytes(e.name))
    except OSError:
        return []
    return [e for e in entries if not e.name.startswith(".") and e.is_file(follow_symlinks=False)]


# ---------------------------------------------------------------- ledger


def read_ledger(path):
    """(headers, rows) of a ledger: the first sheet of an .xlsx, or a CSV file."""
    if path.lower().endswith(".csv"):
        import csv
        import io

        try:
            with io.TextIOWrapper(open_read(path), encoding="utf-8-sig", newline="") as f:
                table = list(csv.reader(f))
        except (OSError, UnicodeDecodeError, csv.Error) as exc:
            raise Refusal(f"读取台账失败: {cause_of(exc)}")
    else:
        table = _xlsx_rows(path)
    table = [row for row in table if any(cell.strip() for cell in row)]
    if not table:
        return [], []
    headers = [h.strip() for h in table[0]]
    rows = [
        {h: (row[i].strip() if i < len(row) else "") for i, h in enumerate(headers) if h} for row in table[1:]
    ]
    return headers, rows


# Ledger fields this package understands, each with the headers it is known by.
LEDGER_FIELDS = {
    "案件ID": ("案件ID", "案件编号", "借据号", "客户编号"),
    "被告名称": ("姓名", "客户姓名", "借款人", "借款人姓名", "被告"),
    "证件号码": ("身份证号", "身份证号码", "证件号码", "证件号"),
    "联系电话": ("手机号", "手机号码", "联系电话", "电话"),
    "住址": ("住址", "地址", "户籍地址", "家庭住址", "联系地址"),
    "合同编号": ("借款合同编号", "合同编号", "合同号"),
    "借款日期": ("借款日期", "放款日期", "合同签订日期"),
    "借款金额": ("借款金额", "放款金额", "合同金额"),
    "逾期本金": ("逾期本金", "剩余本金", "未还本金"),
    "逾期利息": ("逾期利息", "未还利息", "利息"),
    "合同利率": ("合同年利率", "年利率", "合同利率", "执行利率"),
    "原告名称": ("放款机构", "债权人", "原告", "资产方"),
    "约定管辖法院": ("约定管辖法院", "约定管辖", "管辖法院"),
}


def column_map(headers):
    """{field: header} for every ledger field recognised among `headers`."""
    found = {}
    for field, names in LEDGER_FIELDS.items():
        for name in names:
            if name in headers:
                found[field] = name
                break
    return found


class LedgerIndex:
    """The ledger rows of case folders: the first row whose case ID occurs in
    the folder's path, else the first whose debtor's name does.

    Each value is looked up among the folder's substrings of the lengths the
    values have, so finding a case's row costs the same however long the
    ledger is; a batch finds all its rows in time proportional to its cases.
    """

    FIELDS = ("案件ID", "被告名称")

    def __init__(self, rows, cmap):
        self.rows = rows
        self.fields = []
        for field in self.FIELDS:
            header = cmap.get(field)
            if not header:
                continue
            first = {}
            for i, row in enumerate(rows):
                value = row.get(header, "")
                if value:
                    first.setdefault(value, i)
            self.fields.append((first, sorted({len(v) for v in first})))

    def row(self, folder):
        for first, lengths in self.fields:
            best = None
            for size in lengths:
                for start in range(len(folder) - size + 1):
                    i = first.get(folder[start : start + size])
                    if i is not None and (best is None or i < best):
                        best = i
            if best is not None:
                return self.rows[best]
        return None


def ledger_row(rows, cmap, folder):
    """The ledger row of a case folder: its case ID, else its debtor's name,
    occurs in it. Many folders against one ledger: use a LedgerIndex."""
    return LedgerIndex(rows, cmap).row(folder)


def _xlsx_rows(path):
    from atoms import _xlsx_read  # only the ledger readers need it

    try:
        with open_read(path) as raw:
            return _xlsx_read.read(raw)
    except OSError as exc:
        raise Refusal(f"读取台账失败: {cause_of(exc)}")
    except _xlsx_read.NoSheet:
        raise Refusal(f"台账没有工作表: {path}")
    except ValueError:
        raise Refusal(f"读取台账失败: 不是有效的 xlsx 文件: {path}")


# ---------------------------------------------------------------- documents

_DOCX_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'
)
_DOCX_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>'
)


def write_docx(path, title, paragraphs):
    """A minimal Word document: a centred bold title and plain paragraphs."""
    body = [_docx_par(title, centre=True, bold=True)]
    body += [_docx_par(p) for p in paragraphs]
    document = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
        "<w:body>" + "".join(body) + "</w:body></w:document>"
    )
    write_bytes(
        path,
        zip_bytes(
            (
                ("[Content_Types].xml", _DOCX_TYPES),
                ("_rels/.rels", _DOCX_RELS),
                ("word/document.xml", document),
            )
        ),
    )


def zip_bytes(parts):
    """A deflated zip of (name, text) parts, made in memory: the body of a .docx or .xlsx."""
    import io
    import zipfile

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text)
    return buf.getvalue()


def _docx_par(text, centre=False, bold=False):
    ppr = '<w:pPr><w:jc w:val="center"/></w:pPr>' if centre else ""
    rpr = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:p>{ppr}<w:r>{rpr}<w:t xml:space="preserve">' f"{xml_text(text)}</w:t></w:r></w:p>"


def xml_text(text):
    """Text as XML character data (what xml.sax.saxutils.escape does, without its imports)."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_pdf(path, title, lines):
    """A one-page PDF in the viewer's built-in Chinese font (nothing embedded)."""

    def hexs(text):
        safe = "".join(ch if ord(ch) < 0x10000 else "?" for ch in text)
        return "<" + safe.encode("utf-16-be").hex().upper() + ">"

    ops = ["BT", "/F1 16 Tf", "72 770 Td", hexs(title) + " Tj", "/F1 10.5 Tf", "0 -30 Td"]
    for line in lines[:48]:
        ops += [hexs(line) + " Tj", "0 -15 Td"]
    ops.append("ET")
    stream = "\n".join(ops).encode("ascii")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
        b"/DescendantFonts [6 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        b"/FontDescriptor 7 0 R >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
        b"/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        b"/CapHeight 880 /StemV 93 >>",
    ]
    from atoms import _pdf_pages

    write_bytes(path, _pdf_pages.assemble(objects))
