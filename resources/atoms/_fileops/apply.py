"""Carrying out a plan, checking every action again first.

The list comes back from the page and the files may have changed since the
plan, so nothing in it is trusted: only "ok" actions run; a source must be a
regular file inside the batch's folders (an outside one only when a plan of
this batch named it, for a copy into a case data folder); no path holds
".." and no link is followed; a destination is created exclusively, never
overwritten, and one that exists now is skipped; a move removes its source
only once the copy is complete.
"""
import errno
import os
import stat
import time

from atoms._base import causes
from atoms._base import name_checks
from atoms._base import paths
from atoms._base import test_knobs
from atoms._base import whole_files
from atoms._base.refusal import Refusal
from atoms._fileops import plan as fileops_plan


_CHUNK = 1 << 20


def _pause():
    """STANDIN_FILEOPS_DELAY_MS before each action, so a test can catch an apply under way."""
    ms = test_knobs.env_int("STANDIN_FILEOPS_DELAY_MS", 0)
    if ms > 0:
        time.sleep(ms / 1000)


class Skip(Exception):
    """The action is stale: its destination exists now."""


def real_folder(path, roots=()):
    """True when `path` is a folder reached without following any link below
    the batch folder it lies in (the batch folder's own path may hold one)."""
    if not os.path.isdir(path):
        return False
    path = os.path.normpath(path)
    for root in roots:
        root = os.path.normpath(root)
        if path == root:
            return True
        if path.startswith(root + os.sep):
            return os.path.realpath(path) == os.path.join(os.path.realpath(root), os.path.relpath(path, root))
    return os.path.realpath(path) == path


class Applier:
    def __init__(self, record):
        self.batch = record["name"]
        self.out, self.cases_dir = fileops_plan.batch_places(record)
        self.roots = [r for r in (self.out, self.cases_dir) if r]
        self.outside = fileops_plan.recorded_outside(self.batch)

    def within(self, path):
        return any(paths.inside(root, path) for root in self.roots)

    def check_paths(self, action):
        src, dst = action.get("src"), action.get("dst")
        if not isinstance(src, str) or not isinstance(dst, str) or not src or not dst:
            raise Refusal("源或目标为空")
        parts = dst.split("/")
        for i, part in enumerate(parts):
            if "\0" in part:  # the text every name with a control character gets
                name_checks.check_file_name(part, "文件名" if i == len(parts) - 1 else "文件夹名")
        for path in (src, dst):
            if not _nameable(path):
                raise Refusal(f"路径不合法：{paths.shown(path)}")
            if not os.path.isabs(path) or fileops_plan.has_dotdot(path) or "\0" in path:
                raise Refusal(f"路径不合法：{path}")
        return os.path.normpath(src), os.path.normpath(dst)

    def check_source(self, src, dst, move):
        try:
            info = os.lstat(src)
        except OSError:
            raise Refusal(f"源文件不存在：{src}")
        if not stat.S_ISREG(info.st_mode):
            raise Refusal(f"源不是普通文件：{src}")
        if not real_folder(os.path.dirname(src), self.roots):
            raise Refusal(f"源路径经过链接：{src}")
        if self.within(src):
            return
        files = os.path.join(self.out, "files")
        into_case = os.path.dirname(os.path.dirname(dst)) == os.path.normpath(files)
        if src not in self.outside or not into_case or move:
            raise Refusal(f"批次外的源文件未经本批次计划：{src}")

    def check_destination(self, dst):
        parent = os.path.dirname(dst)
        if not self.within(parent):
            raise Refusal(f"目标不在批次目录内：{dst}")
        # Create missing folders one at a time, so none is reached through a link.
        base = next(r for r in self.roots if paths.inside(r, parent))
        here = os.path.normpath(base)
        for part in os.path.relpath(parent, here).split(os.sep):
            if part in ("", "."):
                continue
            here = os.path.join(here, part)
            try:
                os.mkdir(here)
            except FileExistsError:
                pass
            if not real_folder(here, self.roots):
                raise Refusal(f"目标文件夹不可用：{here}")
        if os.path.lexists(dst):
            raise Skip()

    def copy(self, src, dst):
        """Copies under a hidden name that becomes `dst` once complete, never
        over anything standing there: a failed or killed copy leaves no destination."""
        try:
            whole_files.copy_whole(src, dst, new=True, on_chunk=_failing_copy, durable=True)
        except FileExistsError:
            raise Skip()

    def rename_folder(self, action):
        src, dst = self.check_paths(action)
        for path in (src, dst):
            if os.path.dirname(path) != os.path.normpath(self.out):
                raise Refusal(f"文件夹不在批次输出目录内：{path}")
        name_checks.check_name(os.path.basename(src), "文件夹名")
        name_checks.check_file_name(os.path.basename(dst), "文件夹名")
        if not real_folder(src, self.roots):
            raise Refusal(f"批次内没有该文件夹：{src}")
        try:
            whole_files.rename_new(src, dst)  # an existing one is never replaced
        except FileExistsError:
            raise Skip()

    def one(self, action):
        _pause()
        if action.get("op") == "文件夹改名":
            self.rename_folder(action)
            return
        src, dst = self.check_paths(action)
        move = action.get("move") is True
        self.check_source(src, dst, move)
        fileops_plan.check_names_made(self.roots, dst)
        self.check_destination(dst)
        self.copy(src, dst)
        if move:
            os.unlink(src)


def _nameable(path):
    """False for a path holding a surrogate that stands for no byte (a JSON
    escape): no file has such a name, and every file call on it would fail
    the whole apply rather than this action."""
    try:
        paths.name_bytes(path)
    except UnicodeEncodeError:
        return False
    return True


def _failing_copy(src):
    if os.environ.get("STANDIN_FILEOPS_FAIL_COPY") == os.path.basename(src):
        raise OSError(errno.EIO, "写入失败（STANDIN_FILEOPS_FAIL_COPY）", src)


def apply(record, actions):
    applier = Applier(record)
    done, skipped, errors, detail = 0, 0, [], []
    for action in actions:
        if not isinstance(action, dict):
            skipped += 1
            detail.append({"ok": False, "dst": "", "skipped": True, "reason": "不是动作"})
            continue
        dst = action.get("dst") if isinstance(action.get("dst"), str) else ""
        if action.get("status") != "ok":
            skipped += 1
            detail.append({"ok": False, "dst": dst, "skipped": True, "reason": str(action.get("status"))})
            continue
        try:
            applier.one(action)
        except Skip:
            skipped += 1
            detail.append({"ok": False, "dst": dst, "skipped": True, "reason": "目标已存在，跳过"})
            continue
        except (Refusal, OSError) as exc:
            error = causes.reason_of(exc)
            errors.append(
                {
                    "case": str(action.get("case_name") or action.get("case") or ""),
                    "op": str(action.get("op") or ""),
                    "error": error,
                }
            )
            detail.append({"ok": False, "dst": dst, "error": error})
            continue
        done += 1
        detail.append({"ok": True, "dst": dst})
    return {"ok": not errors, "done": done, "skipped": skipped, "errors": errors, "detail": detail}
