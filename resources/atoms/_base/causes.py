"""The system's errors in the words of this program: a refusal never shows a
raw "[Errno …]" text, nor the hidden name of a temporary file."""

import errno
import json
import os

from atoms._base import paths
from atoms._base import temp_names
from atoms._base.refusal import FileFault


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
    if isinstance(where, str) and temp_names.is_temp(os.path.basename(where)):
        other = exc.filename2
        where = os.fsdecode(other) if other else os.path.dirname(where)
    return f"{cause_of(exc)}：{paths.shown(where)}" if isinstance(where, str) and where else cause_of(exc)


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
