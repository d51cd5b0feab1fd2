"""Flag parsing of every module: an action word, value and bare flags, and
values handed over in files."""

import os
import re

from atoms._base import causes
from atoms._base import paths
from atoms._base import whole_files
from atoms._base.refusal import Refusal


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
        with whole_files.open_read(path, follow=False) as f:
            return f.read()
    except OSError as exc:
        raise Refusal(f"读取 {flag} 失败: {causes.cause_of(exc)}：{paths.shown(path)}") from None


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
